// tarnpcx_completion: writes the bash and zsh completion of tarnpcx from the
// option table the parser reads, so that an option added there is offered
// without a second list to keep.
//
//   tarnpcx_completion bash|zsh OUTPUT

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "options/OptionRules.h"

namespace {

using tarnpcx::OptionInfo;
using tarnpcx::OptionValue;

// The files each command reads, and those convert writes from each kind of
// input, come from the rules the commands check (commands/OptionRules).
// The places of the files are the one thing the tables do not say: input
// files, except that `convert` without an output folder takes IN and OUT,
// `pack` takes OUT and its pages, and `help` takes nothing.
constexpr const char* kConvert = "convert";
// Like kConvert, these two have arms of their own in both scripts, so main refuses to go on when
// the command table lacks one.
constexpr const char* kPack = "pack";
constexpr const char* kHelp = "help";
// Without its dashes, as longName holds it; optionNamed throws when no option has this name.
constexpr const char* kOutputFolderOption = "output-dir";

// Turns a failed lookup into an exception, which main reports, so a name missing from the table
// cannot pass as a command that reads nothing.
tarnpcx::Command commandOf(const std::string& name) {
    tarnpcx::Command command{};
    if (!tarnpcx::commandNamed(name, command)) {
        throw std::runtime_error("the command table has no " + name);
    }
    return command;
}

// The extensions of the files `command` reads: those of the inputs of its tasks.
std::vector<std::string> inputsOf(const std::string& command) {
    // A set of bits in which a task's enum value is its bit number.
    const tarnpcx::Tasks tasks = tarnpcx::tasksOf(commandOf(command));
    std::vector<std::string> extensions;
    // The kinds are asked in this fixed order, so PCX extensions come before picture ones whatever
    // tasks the command has.
    for (const tarnpcx::InputKind kind : {tarnpcx::InputKind::Pcx, tarnpcx::InputKind::Picture}) {
        bool read = false;
        for (unsigned bit = 0; bit < 32; ++bit) {
            // The shift binds tighter than the `&`, so this tests one bit: tasks of 0b100 has only
            // bit 2 set, and only Task 2 is asked for its input. Testing the bit first keeps
            // inputOf from being called with a number that is not in the set.
            read = read || ((tasks >> bit & 1u) != 0 && tarnpcx::inputOf(static_cast<tarnpcx::Task>(bit)) == kind);
        }
        if (read) {
            for (const std::string& extension : tarnpcx::inputExtensions(kind)) {
                extensions.push_back(extension);
            }
        }
    }
    return extensions;
}

// A command's own list replaces the option's general one and is not added to it. The result refers
// into `option`, which must outlive it.
const std::vector<std::string>& wordsIn(const OptionInfo& option, const std::string& command) {
    const auto found = option.wordsIn.find(command);
    return found != option.wordsIn.end() ? found->second : option.words;
}

// True where `command` accepts the option with no word after it. For an OptionalWord this decides
// whether the next word may be a file or must be the option's value.
bool aloneIn(const OptionInfo& option, const std::string& command) {
    for (const std::string& name : option.aloneIn) {
        if (name == command) {
            return true;
        }
    }
    return false;
}

// OptionalWord is left out because the word after it may be a file; such options are scanned
// separately, through Scan::optionalWords.
bool takesValue(OptionValue value) { return value != OptionValue::None && value != OptionValue::OptionalWord; }

bool belongsTo(const OptionInfo& option, const std::string& command) {
    for (const std::string& name : option.commands) {
        if (name == command) {
            return true;
        }
    }
    return false;
}

// The separator is put in front of an item once there is text: "a" and "b" with "|" give "a|b",
// and an empty list gives "".
std::string joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : separator) + item;
    }
    return text;
}

// shortSpelling must not be called for an option whose shortName is 0, the mark of having none;
// its callers test for that first.
std::string longSpelling(const OptionInfo& option) { return "--" + option.longName; }
std::string shortSpelling(const OptionInfo& option) { return std::string("-") + option.shortName; }

// Every spelling of the options that match, long before short.
template <typename Keep>
std::vector<std::string> spellings(const std::vector<OptionInfo>& table, Keep keep) {
    std::vector<std::string> names;
    for (const OptionInfo& option : table) {
        // `keep` picks the options: a single one by its address, those of one command, or all of
        // them.
        if (keep(option)) {
            names.push_back(longSpelling(option));
            if (option.shortName != 0) {
                names.push_back(shortSpelling(option));
            }
        }
    }
    return names;
}

// Returns a reference into `table`. Scan keeps its address, so the table must stay alive and
// unmoved while a script is built.
const OptionInfo& optionNamed(const std::vector<OptionInfo>& table, const std::string& name) {
    for (const OptionInfo& option : table) {
        if (option.longName == name) {
            return option;
        }
    }
    throw std::runtime_error("the option table has no --" + name);
}

// Searches the list the scripts loop over, where commandOf asks the command table's lookup.
void requireCommand(const std::vector<std::string>& commands, const std::string& name) {
    for (const std::string& command : commands) {
        if (command == name) {
            return;
        }
    }
    throw std::runtime_error("the command table has no " + name);
}

// *.pcx in any case, as a glob: [pP][cC][xX].
std::string anyCase(const std::string& extension) {
    std::string pattern;
    for (const char c : extension) {
        // Only lowercase letters become a pair; other characters stand for themselves, so "p7"
        // becomes "[pP]7".
        const bool letter = (c >= 'a' && c <= 'z');
        pattern += letter ? std::string("[") + c + static_cast<char>(c - 'a' + 'A') + "]" : std::string(1, c);
    }
    return pattern;
}

// Alternatives for _filedir: "pcx" and "dcx" give "[pP][cC][xX]|[dD][cC][xX]".
std::string bashExtensions(const std::vector<std::string>& extensions) {
    std::vector<std::string> patterns;
    for (const std::string& extension : extensions) {
        patterns.push_back(anyCase(extension));
    }
    return joined(patterns, "|");
}

// The value options, in the words shared by both scripts: where the command
// is found, and where the output folder turns convert's files into inputs.
struct Scan {
    // Leaves out the output folder option, which has its own arm in both scripts because it must
    // also set `outdir`.
    std::vector<std::string> longValueOptions;  // they take the next word, or =VALUE
    // Includes the output folder's letter, if it has one, since its value must be skipped like any
    // other.
    std::string shortValueLetters;              // they take the rest of the word, or the next
    // Points into the table given to scanOf, as do the pointers below.
    const OptionInfo* outputFolder = nullptr;
    std::vector<const OptionInfo*> optionalWords;
};

// Sorts the options by how the scripts step over them while looking for the command: those that
// always use up a word, and those that do so only when the word is one of theirs.
Scan scanOf(const std::vector<OptionInfo>& table) {
    Scan scan;
    scan.outputFolder = &optionNamed(table, kOutputFolderOption);
    for (const OptionInfo& option : table) {
        if (takesValue(option.value)) {
            // An address comparison is enough, since `outputFolder` points into this same table.
            if (&option != scan.outputFolder) {
                scan.longValueOptions.push_back(longSpelling(option));
            }
            if (option.shortName != 0) {
                scan.shortValueLetters += option.shortName;
            }
        } else if (option.value == OptionValue::OptionalWord) {
            scan.optionalWords.push_back(&option);
        }
    }
    return scan;
}

// Builds the script in the order it runs: a scan of the words before the cursor, the value of the
// option just before it, option names when the current word starts with a dash, the command names
// while none is given, and last the files the command takes there.
std::string bashScript(const std::vector<OptionInfo>& table, const std::vector<std::string>& commands) {
    const Scan scan = scanOf(table);
    std::string s;
    // _init_completion -s splits `--name=value` into `prev` and `cur` and sets `split`. The loop
    // stops before `cword`, so the word being completed is not counted. `options` is emptied by
    // `--`, after which words with a dash count as files. For `--output-dir out convert a.pcx` and
    // then the cursor, `out` is skipped, `command` is convert, `first` is a.pcx, `positional` is 1
    // and `outdir` is set.
    s += "# bash completion for tarnpcx                                -*- shell-script -*-\n"
         "# Made from the tool's option table when the tool was built; edits are lost.\n"
         "\n"
         "_tarnpcx()\n"
         "{\n"
         "    local cur prev words cword split\n"
         "    _init_completion -s || return\n"
         "\n"
         "    # The command is the first word that names one: options may stand\n"
         "    # before it, and the values they take are no files.\n"
         "    local i word letters command= positional=0 first= outdir= options=1\n"
         "    for ((i = 1; i < cword; i++)); do\n"
         "        word=${words[i]}\n"
         "        if [[ $options && $word == -?* ]]; then\n"
         "            case $word in\n"
         "                --)\n"
         "                    options=\n"
         "                    ;;\n"
         "                " + longSpelling(*scan.outputFolder) + ")\n"
         "                    outdir=1\n"
         "                    ((i++))\n"
         "                    ;;\n"
         "                " + longSpelling(*scan.outputFolder) + "=*)\n"
         "                    outdir=1\n"
         "                    ;;\n";
    // With no names the arm would be a bare `)`, a syntax error in the script. `--name=VALUE`
    // matches none of these patterns, so the word after it is not skipped.
    if (!scan.longValueOptions.empty()) {
        s += "                " + joined(scan.longValueOptions, " | ") + ")\n"
             "                    ((i++))\n"
             "                    ;;\n";
    }
    // Skips the next word only if it is one of the option's words; any other word stays to be read
    // as the command or a file. The general list is used, as the command may not be known yet.
    for (const OptionInfo* option : scan.optionalWords) {
        s += "                " + longSpelling(*option) + ")\n"
             "                    [[ ${words[i + 1]-} == @(" + joined(option->words, "|") + ") ]] && ((i++))\n"
             "                    ;;\n";
    }
    // Short options may be run together, so their letters are taken one at a time.
    s += "                -[!-]*)\n"
         "                    letters=${word#-}\n"
         "                    while [[ $letters ]]; do\n"
         "                        case ${letters:0:1} in\n";
    // `;;&` makes bash go on testing the patterns below, so the folder's letter reaches the value
    // arm too and has its value skipped. This arm must therefore come before that one.
    if (scan.outputFolder->shortName != 0) {
        s += std::string("                            ") + scan.outputFolder->shortName + ") outdir=1 ;;&\n";
    }
    // Letters left after a value option are its value; with none left, the value is the next word
    // and is skipped. The `break` keeps the letters of a value from being read as options. An
    // empty set of letters would make a broken bracket pattern, hence the test.
    if (!scan.shortValueLetters.empty()) {
        s += "                            [" + scan.shortValueLetters + "])\n"
             "                                [[ ${letters:1} ]] || ((i++))\n"
             "                                break\n"
             "                                ;;\n";
    }
    // The next word can belong to the option only when its letter ends the group, so letters that
    // follow it rule that out.
    for (const OptionInfo* option : scan.optionalWords) {
        if (option->shortName != 0) {
            s += std::string("                            ") + option->shortName + ")\n"
                 "                                [[ ! ${letters:1} && ${words[i + 1]-} == @(" +
                 joined(option->words, "|") + ") ]] && ((i++))\n"
                 "                                ;;\n";
        }
    }
    // The first word that is no option becomes the command. The post-increment then stores only
    // the first file in `first`, while `positional` counts them all.
    s += "                        esac\n"
         "                        letters=${letters:1}\n"
         "                    done\n"
         "                    ;;\n"
         "            esac\n"
         "        elif [[ ! $command ]]; then\n"
         "            command=$word\n"
         "        else\n"
         "            ((positional++ == 0)) && first=$word\n"
         "        fi\n"
         "    done\n"
         "\n"
         "    # The value of the option before the cursor, as the command takes it.\n"
         "    local also=\n"
         "    case $prev in\n";
    // Adds one arm to the case on `$prev`. A body must end in a newline, and must return unless
    // the completion is to go on to options and files.
    const auto arm = [&s](const std::vector<std::string>& names, const std::string& body) {
        s += "        " + joined(names, " | ") + ")\n" + body + "            ;;\n";
    };
    // compgen keeps the words that begin with `$cur`. The list stands between single quotes in the
    // script, so no word may contain one.
    const auto offer = [](const std::vector<std::string>& words) {
        return "COMPREPLY=($(compgen -W '" + joined(words, " ") + "' -- \"$cur\"))";
    };
    for (const OptionInfo& option : table) {
        // Matching by address gives the spellings of this one option, long and short, which share
        // an arm.
        const std::vector<std::string> names =
            spellings(table, [&option](const OptionInfo& other) { return &other == &option; });
        switch (option.value) {
            // No arm: the word after such an option is completed as if the option were not there.
            case OptionValue::None:
                break;
            // Returning with nothing in COMPREPLY offers nothing, as a number cannot be guessed.
            case OptionValue::Number:
                arm(names, "            return\n");
                break;
            // Free text: its words, where it has them, are suggestions, and without them nothing
            // is offered.
            case OptionValue::Text:
                arm(names, option.words.empty() ? "            return\n"
                                                : "            " + offer(option.words) + "\n            return\n");
                break;
            case OptionValue::Word:
                arm(names, "            " + offer(option.words) + "\n            return\n");
                break;
            case OptionValue::Folder:
                arm(names, "            _filedir -d\n            return\n");
                break;
            case OptionValue::File:
                arm(names, "            _filedir\n            return\n");
                break;
            case OptionValue::OptionalWord: {
                // Given apart, the next word is its value only when it is one
                // of the words, and a file may stand there where the command
                // takes the option alone; elsewhere it takes a word.
                std::string body = "            case $command in\n";
                for (const std::string& command : option.commands) {
                    const std::vector<std::string>& words = wordsIn(option, command);
                    body += "                " + command + ")\n";
                    // After `--name=` only the option's words fit, so they are offered and the
                    // function returns. Given apart, the words go to `also`, which the end of the
                    // script adds to the files, since either may come next.
                    if (aloneIn(option, command)) {
                        body += "                    [[ $split == true ]] && { " + offer(words) + "; return; }\n"
                                "                    also='" + joined(words, " ") + "'\n";
                    } else {
                        // This command needs the word, so files are not offered beside it.
                        body += "                    " + offer(words) + "\n                    return\n";
                    }
                    body += "                    ;;\n";
                }
                // Reached while no command is known, or for one the option does not list. It works
                // as for a command that takes the option alone, with the general words.
                body += "                *)\n"
                        "                    [[ $split == true ]] && { " + offer(option.words) + "; return; }\n"
                        "                    also='" + joined(option.words, " ") + "'\n"
                        "                    ;;\n"
                        "            esac\n";
                arm(names, body);
                break;
            }
        }
    }
    // What follows `=` on an option without an arm gets no completion. Option names are offered
    // only while `--` has not been seen.
    s += "    esac\n"
         "    [[ $split == true ]] && return\n"
         "\n"
         "    if [[ $options && $cur == -* ]]; then\n"
         "        case $command in\n";
    // Once the command is known, only its own options are offered.
    for (const std::string& command : commands) {
        const auto names = spellings(table, [&command](const OptionInfo& option) { return belongsTo(option, command); });
        s += "            " + command + ") COMPREPLY=($(compgen -W '" + joined(names, " ") + "' -- \"$cur\")) ;;\n";
    }
    // Without a known command every option is offered. In convert's arm, `positional` of 0
    // completes IN; without an output folder, 1 completes OUT and more completes nothing. OUT's
    // formats follow from the extension of `first`, put in lower case, and a name that is not a
    // picture's is treated as PCX. In pack's arm, 0 completes OUT and anything later is a page.
    s += "            *) COMPREPLY=($(compgen -W '" + joined(spellings(table, [](const OptionInfo&) { return true; }), " ") +
         "' -- \"$cur\")) ;;\n"
         "        esac\n"
         "        return\n"
         "    fi\n"
         "    if [[ ! $command ]]; then\n"
         "        COMPREPLY=($(compgen -W '" + joined(commands, " ") + "' -- \"$cur\"))\n"
         "        return\n"
         "    fi\n"
         "    case $command in\n"
         "        " + kHelp + ") return ;;\n"
         "        " + kConvert + ")\n"
         "            # IN OUT, unless an output folder takes the files; OUT in\n"
         "            # a format IN may be written in\n"
         "            if [[ ! $outdir ]] && ((positional > 0)); then\n"
         "                ((positional == 1)) || return\n"
         "                # (a pattern in [[ ]], which takes @() without extglob, as\n"
         "                # a shell sourcing this alone has it off)\n"
         "                if [[ ${first,,} == *.@(" + joined(tarnpcx::inputExtensions(tarnpcx::InputKind::Picture), "|") +
         ") ]]; then\n"
         "                    _filedir '" + bashExtensions(tarnpcx::outputFormatsFrom(tarnpcx::InputKind::Picture)) + "'\n"
         "                else\n"
         "                    _filedir '" + bashExtensions(tarnpcx::outputFormatsFrom(tarnpcx::InputKind::Pcx)) + "'\n"
         "                fi\n"
         "                return\n"
         "            fi\n"
         "            _filedir '" + bashExtensions(inputsOf(kConvert)) + "'\n"
         "            ;;\n"
         "        " + kPack + ")\n"
         "            # OUT, then the pages\n"
         "            if ((positional == 0)); then\n"
         "                _filedir '" + bashExtensions(tarnpcx::packOutputExtensions()) + "'\n"
         "                return\n"
         "            fi\n"
         "            _filedir '" + bashExtensions(inputsOf(kPack)) + "'\n"
         "            ;;\n";
    // The three commands skipped have arms in the text above. The others take input files in every
    // place, so they need no count of positions.
    for (const std::string& command : commands) {
        if (command != kHelp && command != kConvert && command != kPack) {
            s += "        " + command + ") _filedir '" + bashExtensions(inputsOf(command)) + "' ;;\n";
        }
    }
    // `also` is appended after the files, and is reached only by arms that did not return, so it
    // never joins the choices for convert's OUT or pack's OUT. The function is registered only if
    // its definition succeeded.
    s += "        *) return ;;\n"
         "    esac\n"
         "    [[ $also ]] && COMPREPLY+=($(compgen -W \"$also\" -- \"$cur\"))\n"
         "} &&\n"
         "    complete -F _tarnpcx tarnpcx\n"
         "\n"
         "# ex: filetype=sh\n";
    return s;
}

// `(#i)` ignores case, so anyCase is not needed here, and `(-.)` keeps plain files, links to them
// included. The pattern is in double quotes because the whole goes inside a single-quoted spec.
std::string zshGlob(const std::vector<std::string>& extensions) {
    return "_files -g \"*.(#i)(" + joined(extensions, "|") + ")(-.)\"";
}

// `MESSAGE:ACTION` of the files `command` reads.
std::string zshInputs(const std::string& command) {
    const std::vector<std::string> extensions = inputsOf(command);
    // The wording is chosen by count: more than two extensions is taken to mean that pictures are
    // read too. A longer list of PCX extensions would change the label.
    return (extensions.size() > 2 ? "PCX, DCX or picture file:" : "PCX or DCX file:") + zshGlob(extensions);
}

// One option's specs for _arguments in `command` ("" before one is given):
// `-o+:folder:_files -/`, `--force`.
std::vector<std::string> zshSpecs(const OptionInfo& option, const std::string& command) {
    // Before a command is given there is no list of its own to look up, so the general one serves.
    const std::vector<std::string>& words = command.empty() ? option.words : wordsIn(option, command);
    // An optional word the command does not take alone is a word it needs.
    const OptionValue value = option.value == OptionValue::OptionalWord && !command.empty() && !aloneIn(option, command)
                                  ? OptionValue::Word
                                  : option.value;
    // The message shown over the choices, unless a case below sets a plainer one.
    std::string message = option.longName;
    std::string action = " ";  // a message and no completion
    switch (value) {
        case OptionValue::None:
            break;
        case OptionValue::Text:
            // Words to offer, where it has them (--background's colour names).
            if (!words.empty()) action = "(" + joined(words, " ") + ")";
            break;
        case OptionValue::Number:
            message = "number";
            break;
        // A list in parentheses is offered as it stands; whether a word is required is settled by
        // the suffixes below, not here.
        case OptionValue::Word:
        case OptionValue::OptionalWord:
            action = "(" + joined(words, " ") + ")";
            break;
        case OptionValue::Folder:
            message = "folder";
            action = "_files -/";
            break;
        case OptionValue::File:
            message = "file";
            action = "_files";
            break;
    }
    // Names both spellings in front of each spec, so that _arguments stops offering either once
    // one is used. An option with only a long name needs no such list.
    std::string exclusion;
    if (option.shortName != 0) {
        exclusion = "(" + shortSpelling(option) + " " + longSpelling(option) + ")";
    }
    std::string longSuffix;
    std::string shortSuffix;
    // Tests `value` and not option.value, so an optional word this command requires gets the
    // required form. `=` lets the long option take its value after the sign or as the next word,
    // and `+` lets the short one take it in the same word or the next.
    if (takesValue(value)) {
        longSuffix = "=:" + message + ":" + action;
        shortSuffix = "+:" + message + ":" + action;
    } else if (value == OptionValue::OptionalWord) {
        // The short form takes its word only as the next argument.
        longSuffix = "=::" + message + ":" + action;
        // The doubled colon marks the argument as optional for _arguments.
        shortSuffix = "::" + message + ":" + action;
    }
    std::vector<std::string> specs{exclusion + longSpelling(option) + longSuffix};
    if (option.shortName != 0) {
        specs.push_back(exclusion + shortSpelling(option) + shortSuffix);
    }
    return specs;
}

// Puts each item on its own line in single quotes, so spaces and parentheses in a spec do not
// split it. No item may contain a single quote.
std::string zshArray(const std::vector<std::string>& items, const std::string& indent) {
    std::string text;
    for (const std::string& item : items) {
        text += "\n" + indent + "'" + item + "'";
    }
    return text;
}

// Scans the words as the bash script does, but only to learn the command, the first file and
// whether a folder is given. The rest is left to _arguments, which gets a list of specs and itself
// completes option values, so there is no case on the previous word.
std::string zshScript(const std::vector<OptionInfo>& table, const std::vector<std::string>& commands) {
    const Scan scan = scanOf(table);
    std::string s;
    // zsh counts words from 1 and the first is the tool's name, so the scan starts at 2 and stops
    // before the word at the cursor. No count of files is kept, as _arguments works out positions
    // itself.
    s += "#compdef tarnpcx\n"
         "# Made from the tool's option table when the tool was built; edits are lost.\n"
         "\n"
         "_tarnpcx() {\n"
         "    # The command is the first word that names one: options may stand\n"
         "    # before it, and the values they take are no files.\n"
         "    local i word letters command= first= outdir= options=1\n"
         "    for (( i = 2; i < CURRENT; i++ )); do\n"
         "        word=${words[i]}\n"
         "        if [[ -n $options && $word == -?* ]]; then\n"
         "            case $word in\n"
         "                (--) options= ;;\n"
         "                (" + longSpelling(*scan.outputFolder) + ") outdir=1; (( i++ )) ;;\n"
         "                (" + longSpelling(*scan.outputFolder) + "=*) outdir=1 ;;\n";
    // Left out when empty, as the arm would have no pattern to match.
    if (!scan.longValueOptions.empty()) {
        s += "                (" + joined(scan.longValueOptions, "|") + ") (( i++ )) ;;\n";
    }
    // The next word is skipped only when it is one of the option's words, as in the bash script.
    for (const OptionInfo* option : scan.optionalWords) {
        s += "                (" + longSpelling(*option) + ") [[ ${words[i+1]} == (" + joined(option->words, "|") +
             ") ]] && (( i++ )) ;;\n";
    }
    s += "                (-[^-]*)\n"
         "                    letters=${word#-}\n"
         "                    while [[ -n $letters ]]; do\n"
         "                        case ${letters[1]} in\n";
    // `;|` is zsh's form of bash's `;;&`: testing goes on, so the value arm below still skips the
    // folder's value.
    if (scan.outputFolder->shortName != 0) {
        s += std::string("                            (") + scan.outputFolder->shortName + ") outdir=1 ;|\n";
    }
    // `${letters[2,-1]}` is the rest of the group: if it is empty, the value is the next word.
    // `break` ends the walk, as what remains is a value.
    if (!scan.shortValueLetters.empty()) {
        s += "                            ([" + scan.shortValueLetters + "]) [[ -n ${letters[2,-1]} ]] || (( i++ )); break ;;\n";
    }
    // The word is looked for only when the letter is the last of its group.
    for (const OptionInfo* option : scan.optionalWords) {
        if (option->shortName != 0) {
            s += std::string("                            (") + option->shortName +
                 ") [[ -z ${letters[2,-1]} && ${words[i+1]} == (" + joined(option->words, "|") + ") ]] && (( i++ )) ;;\n";
        }
    }
    s += "                        esac\n"
         "                        letters=${letters[2,-1]}\n"
         "                    done ;;\n"
         "            esac\n"
         "        elif [[ -z $command ]]; then\n"
         "            command=$word\n"
         "        elif [[ -z $first ]]; then\n"
         "            first=$word\n"
         "        fi\n"
         "    done\n"
         "\n"
         "    local -a specs\n"
         "    case $command in\n";
    // The specs are made anew for each command, because an option shared by two commands may take
    // different words in them, or need its word in only one.
    for (const std::string& command : commands) {
        std::vector<std::string> specs;
        for (const OptionInfo& option : table) {
            if (belongsTo(option, command)) {
                for (const std::string& spec : zshSpecs(option, command)) {
                    specs.push_back(spec);
                }
            }
        }
        s += "        (" + command + ") specs=(" + zshArray(specs, "            ") + "\n        ) ;;\n";
    }
    // Used until a command is known; the empty name makes zshSpecs keep optional words optional.
    std::vector<std::string> every;
    for (const OptionInfo& option : table) {
        for (const std::string& spec : zshSpecs(option, "")) {
            every.push_back(spec);
        }
    }
    // Position 1 is the command, so convert's IN is 2 and its OUT is 3, while `*:` covers all the
    // places left. OUT's spec is in double quotes so that `$outputs` is filled in when the script
    // runs, after `first` has been compared in lower case with the picture extensions. With an
    // output folder every file is an input.
    s += "        (*) specs=(" + zshArray(every, "            ") + "\n        ) ;;\n"
         "    esac\n"
         "    specs+=('1:command:(" + joined(commands, " ") + ")')\n"
         "    case $command in\n"
         "        (" + kHelp + ") ;;\n"
         "        (" + kConvert + ")\n"
         "            # IN OUT, unless an output folder takes the files; OUT in\n"
         "            # a format IN may be written in\n"
         "            if [[ -n $outdir ]]; then\n"
         "                specs+=('*:" + zshInputs(kConvert) + "')\n"
         "            else\n"
         "                local outputs='" + zshGlob(tarnpcx::outputFormatsFrom(tarnpcx::InputKind::Pcx)) + "'\n"
         "                [[ ${(L)first} == *.(" + joined(tarnpcx::inputExtensions(tarnpcx::InputKind::Picture), "|") +
         ") ]] &&\n"
         "                    outputs='" + zshGlob(tarnpcx::outputFormatsFrom(tarnpcx::InputKind::Picture)) + "'\n"
         "                specs+=('2:" + zshInputs(kConvert) + "' \"3:picture to write:$outputs\")\n"
         "            fi ;;\n"
         "        (" + kPack + ")\n"
         "            # OUT, then the pages\n"
         "            specs+=('2:DCX file to write:" + zshGlob(tarnpcx::packOutputExtensions()) + "'\n"
         "                    '*:" + zshInputs(kPack) + "') ;;\n";
    // The three commands skipped were given their file specs above.
    for (const std::string& command : commands) {
        if (command != kHelp && command != kConvert && command != kPack) {
            s += "        (" + command + ") specs+=('*:" + zshInputs(command) + "') ;;\n";
        }
    }
    // `-s` allows short options run together, `-S` stops option completion after `--`, and the
    // lone colon divides these flags from the specs. The call on the last line is needed because
    // zsh autoloads the file on first use: without it, that first completion would only define the
    // function.
    s += "        (*) ;;\n"
         "    esac\n"
         "    _arguments -s -S : $specs\n"
         "}\n"
         "\n"
         "_tarnpcx \"$@\"\n";
    return s;
}

}  // namespace

// Exits with 2 for a wrong call, 1 when a table lacks a name or the output cannot be written, and
// 0 when the script is written.
int main(int argc, char** argv) {
    const std::string usage = "usage: tarnpcx_completion bash|zsh OUTPUT\n";
    if (argc != 3) {
        std::fputs(usage.c_str(), stderr);
        return 2;
    }
    const std::string shell = argv[1];
    try {
        // Kept here for as long as a script is being built, since the scan holds pointers into it.
        const std::vector<OptionInfo> table = tarnpcx::optionTable();
        const std::vector<std::string> commands = tarnpcx::commandNames();
        // Checked before building, because the scripts name these commands in arms of their own
        // whatever the command table holds.
        requireCommand(commands, kConvert);
        requireCommand(commands, kHelp);
        requireCommand(commands, kPack);
        std::string script;
        if (shell == "bash") {
            script = bashScript(table, commands);
        } else if (shell == "zsh") {
            script = zshScript(table, commands);
        } else {
            std::fputs(usage.c_str(), stderr);
            return 2;
        }
        // Opened only when the whole script is built, so a failed lookup leaves an existing OUTPUT
        // as it was. Binary mode keeps line ends as a bare newline on Windows too, which the
        // shells need.
        std::ofstream out(argv[2], std::ios::binary);
        out << script;
        // Closed before the test, so that an error in the last flush is seen as well as a failed
        // open or write.
        out.close();
        if (!out) {
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
        }
    } catch (const std::exception& error) {
        // Failed lookups and a failed write both arrive here as exceptions.
        std::fprintf(stderr, "tarnpcx_completion: %s\n", error.what());
        return 1;
    }
    return 0;
}
