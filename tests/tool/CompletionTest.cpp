// The shell completion the build writes, run by the shells themselves and
// held to the option table the parser reads: a disagreement fails here.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ToolFixture.h"
#include "cli/CommandLine.h"
#include "text/Text.h"

namespace {

namespace fs = std::filesystem;
using tarnpcx::OptionInfo;
using tarnpcx::OptionValue;
using Words = std::set<std::string>;

// kBashDriver sources this same path as literal text, so the two must change together. The
// existence check guards the driver only while they agree.
constexpr const char* kBashCompletionLibrary = "/usr/share/bash-completion/bash_completion";
// The scripts the build wrote; none where it writes none (a cross build).
#ifdef TARNPCX_BASH_COMPLETION
constexpr const char* kBashScript = TARNPCX_BASH_COMPLETION;
constexpr const char* kZshScript = TARNPCX_ZSH_COMPLETION;
#else
constexpr const char* kBashScript = "";
constexpr const char* kZshScript = "";
#endif

// Asks the system shell for the name and discards what it prints, so only the exit status counts.
// The name goes into the command unquoted and must be a plain program name.
bool haveProgram(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs `shell script` in `folder`; its standard output and error, together.
std::string runShell(const std::string& shell, const fs::path& script, const fs::path& folder) {
    // The quotes keep a path with spaces in one piece. The shell starts only if the cd succeeds,
    // which is what lets the driver name lines.txt relatively. Errors join the ordinary output, so
    // a complaint from a script disturbs the compared text instead of passing unseen.
    const std::string command = "cd '" + folder.string() + "' && " + shell + " '" + script.string() + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    // The message goes back as if it were output. It has no section heading, so sections() puts it
    // in `stray` and the caller's check on that fails with the reason shown.
    if (pipe == nullptr) {
        return "cannot run " + shell;
    }
    std::string out;
    char buffer[4096];
    // fread may return less than a full buffer, so only the n bytes read are appended. A count of
    // 0 ends the loop, at end of output or on an error.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

// "=== KEY" lines open a section; each line after it is one word of it.
std::map<std::string, std::vector<std::string>> sections(const std::string& out, std::string& stray) {
    std::map<std::string, std::vector<std::string>> found;
    // Points into a value of the map. This stays valid as sections are added, because std::map
    // does not move its elements on insertion.
    std::vector<std::string>* current = nullptr;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        // A last line without a newline ends at the end of the text. `start` then becomes one past
        // the size, which stops the loop.
        end = end == std::string::npos ? out.size() : end;
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, 4, "=== ") == 0) {
            // Indexing creates the section at once, so a heading with nothing after it still
            // yields an empty list. A heading seen twice goes on filling the same list. For
            // example, "=== a", "x", "=== b" gives a = {x} and b = {}.
            current = &found[line.substr(4)];
        } else if (current != nullptr) {
            current->push_back(line);
        } else {
            // Only text before the first heading lands here. An error printed later counts as a
            // word of the current section and shows up when that section is compared.
            stray += line + "\n";
        }
    }
    return found;
}

// The long form comes first and is present for each option; a shortName of 0 means there is no
// short form to add.
std::vector<std::string> spellings(const OptionInfo& option) {
    std::vector<std::string> names{"--" + option.longName};
    if (option.shortName != 0) {
        names.push_back(std::string("-") + option.shortName);
    }
    return names;
}

bool belongsTo(const OptionInfo& option, const std::string& command) {
    for (const std::string& name : option.commands) {
        if (name == command) {
            return true;
        }
    }
    return false;
}

// Takes what follows the last dot, in lower case, so "B.DCX" gives "dcx" and matches the lists
// passed to filesOf. A name without a dot gives an empty string.
std::string extensionOf(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? "" : tarnpcx::lowerCase(name.substr(dot + 1));
}

// Fills a scratch folder with known files and works out, from the tool's own option table, which
// words completion should offer there. The Words helpers return sets, so the order in which a
// shell lists its offers plays no part in the comparison.
class Completion : public ToolFolderTest {
protected:
    void SetUp() override {
        ToolFolderTest::SetUp();
        // The mixed-case extensions show whether completion ignores case. d.txt is in none of the
        // input lists, so it shows up if a file filter is missing. everyFile() repeats these names
        // and must be kept in step with them.
        for (const char* name : {"a.pcx", "B.DCX", "c.png", "d.txt", "e.PAM", "f.Pgm"}) {
            std::ofstream(path(name)).put('x');
        }
        fs::create_directory(path("sub"));
        // The output formats come from the words of the `format` option, so a format added to the
        // table changes outputs() and the expected zsh patterns without an edit here.
        for (const OptionInfo& option : table_) {
            if (option.longName == "format") {
                formats_ = option.words;
            }
        }
    }

    // The folder's files whose extensions are among `extensions`, and its
    // folder, which completion offers to go on into.
    Words filesOf(const std::vector<std::string>& extensions) const {
        // The folder is read at the time of the call. The driver files a test writes there have
        // the extensions txt, sh and zsh, which the input lists do not name.
        Words words{"sub"};
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            for (const std::string& extension : extensions) {
                if (entry.is_regular_file() && extensionOf(name) == extension) {
                    words.insert(name);
                }
            }
        }
        return words;
    }
    // What each command takes: PCX and DCX files to read, pictures to write
    // as PCX where it writes PCX, and pack's DCX to write first.
    Words inputs(const std::string& command = "info") const {
        return command == "convert" || command == "pack" ? filesOf({"pcx", "dcx", "png", "pbm", "pgm", "ppm", "pnm", "pam"})
                                                         : filesOf({"pcx", "dcx"});
    }
    Words firstFiles(const std::string& command) const {
        // `help` takes no file, and the first file of `pack` is the DCX it writes. For the other
        // commands the first file is an input.
        return command == "help" ? Words{} : command == "pack" ? filesOf({"dcx"}) : inputs(command);
    }
    Words outputs() const { return filesOf(formats_); }
    Words everyFile() const { return {"a.pcx", "B.DCX", "c.png", "d.txt", "e.PAM", "f.Pgm", "sub"}; }

    const std::vector<OptionInfo> table_ = tarnpcx::optionTable();
    const std::vector<std::string> commands_ = tarnpcx::commandNames();
    std::vector<std::string> formats_;
};

// Each line completed at its end, as bash splits it: `--format=p` is the
// three words `--format`, `=`, `p`.
constexpr const char* kBashDriver = R"sh(
source /usr/share/bash-completion/bash_completion
source "$COMPLETION"
function=$(complete -p tarnpcx | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
while IFS= read -r line; do
    COMP_WORDS=()
    read -ra parts <<<"$line"
    [[ $line == *' ' ]] && parts+=('')
    for w in "${parts[@]}"; do
        if [[ $w == *=* ]]; then
            COMP_WORDS+=("${w%%=*}" '=')
            [[ ${w#*=} ]] && COMP_WORDS+=("${w#*=}")
        else
            COMP_WORDS+=("$w")
        fi
    done
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    [[ $cur == = ]] && cur=
    "$function" tarnpcx "$cur" "${COMP_WORDS[COMP_CWORD - 1]}"
    echo "=== $line"
    [[ ${#COMPREPLY[@]} -gt 0 ]] && printf '%s\n' "${COMPREPLY[@]}"
done <"$LINES"
)sh";

// Maps each command line to the set of words expected at its end, sends the lines through one bash
// run and compares section by section. The end of a line matters: "tarnpcx co" completes a word
// already begun, while "tarnpcx " asks for a new one.
TEST_F(Completion, BashOffersWhatTheTableSays) {
    if (*kBashScript == '\0') {
        GTEST_SKIP() << "this build writes no shell completion";
    }
    if (!fs::exists(kBashCompletionLibrary)) {
        GTEST_SKIP() << "bash-completion is not installed (Debian: bash-completion)";
    }
    std::map<std::string, Words> expected;
    expected["tarnpcx "] = Words(commands_.begin(), commands_.end());
    expected["tarnpcx co"] = {"convert"};
    // An unknown command must get no offers at all, neither options nor files.
    expected["tarnpcx frob "] = {};
    for (const std::string& command : commands_) {
        Words names;
        for (const OptionInfo& option : table_) {
            if (belongsTo(option, command)) {
                for (const std::string& name : spellings(option)) {
                    names.insert(name);
                }
            }
        }
        expected["tarnpcx " + command + " -"] = names;
    }
    // Before a command is given, the options of the whole table are expected. The set merges
    // spellings that occur more than once.
    Words every;
    for (const OptionInfo& option : table_) {
        for (const std::string& name : spellings(option)) {
            every.insert(name);
        }
    }
    expected["tarnpcx -"] = every;

    // Every option's value in each of its commands, by its kind; an option
    // without one leaves the next word to the files.
    for (const OptionInfo& option : table_) {
        for (const std::string& command : option.commands) {
            // The words are looked up per command because one option can take different ones:
            // `--palette` has auto, builtin and standard in convert, but only standard in pack.
            const std::vector<std::string>& wordList = option.wordsIn.at(command);
            const Words words(wordList.begin(), wordList.end());
            // An option that may stand alone in this command leaves the next word open: it can be
            // the option's value or the first file. That is why info's `--palette` offers both
            // words and files, while convert's offers words only.
            const bool alone = std::count(option.aloneIn.begin(), option.aloneIn.end(), command) > 0;
            Words apart;
            switch (option.value) {
                case OptionValue::None: apart = firstFiles(command); break;
                // There is nothing to suggest for a number, so `apart` stays empty and the test
                // expects no offers, not even files.
                case OptionValue::Number: break;
                case OptionValue::Text:
                case OptionValue::Word: apart = words; break;
                case OptionValue::Folder: apart = {"sub"}; break;
                case OptionValue::File: apart = everyFile(); break;
                case OptionValue::OptionalWord:
                    apart = words;
                    if (alone) {
                        const Words files = firstFiles(command);
                        apart.insert(files.begin(), files.end());
                    }
                    break;
            }
            for (const std::string& name : spellings(option)) {
                expected["tarnpcx " + command + " " + name + " "] = apart;
            }
            // After `=` the value belongs to the option, so only its words are expected, even
            // where the option may stand alone and the separate form offers files too. The second
            // line gives the first word in full and expects just that word, so no other word of
            // the list may begin with it.
            if (!wordList.empty() && option.value != OptionValue::Text) {
                expected["tarnpcx " + command + " --" + option.longName + "="] = words;
                expected["tarnpcx " + command + " --" + option.longName + "=" + wordList.front()] = {wordList.front()};
            }
        }
    }
    // What the issue found offered wrongly, spelled out.
    expected["tarnpcx info --palette "] = {"auto", "builtin", "a.pcx", "B.DCX", "sub"};
    // These literal entries replace the ones derived from the table above. They hold the table to
    // a written answer too, where the derived ones only show that script and table agree.
    expected["tarnpcx convert --palette "] = {"auto", "builtin", "standard"};
    expected["tarnpcx pack --palette "] = {"standard"};
    expected["tarnpcx convert --background "] = {"black", "white", "red",    "green", "blue",
                                                 "grey",  "gray",  "yellow", "cyan",  "magenta"};
    // A typed letter narrows the ten colours to those that begin with it.
    expected["tarnpcx convert --background b"] = {"black", "blue"};

    // The files each position takes.
    expected["tarnpcx info "] = inputs();
    expected["tarnpcx check --json a.pcx "] = inputs();
    expected["tarnpcx info --palette auto "] = inputs();
    expected["tarnpcx info -- "] = inputs();
    expected["tarnpcx help "] = {};
    expected["tarnpcx convert "] = {"a.pcx", "B.DCX", "c.png", "e.PAM", "f.Pgm", "sub"};
    expected["tarnpcx convert a.pcx "] = outputs();
    // A picture as input can only be written as PCX, so the second position offers a.pcx and the
    // folder. The next line has the same rule with an upper-case extension and a flag before the
    // file; F.PGM itself is not in the folder, so the name alone must decide.
    expected["tarnpcx convert c.png "] = {"a.pcx", "sub"};
    expected["tarnpcx convert -f F.PGM "] = {"a.pcx", "sub"};
    expected["tarnpcx pack "] = {"B.DCX", "sub"};
    // out.dcx fills the output position although `-f` stands before it, so the next word is an
    // input.
    expected["tarnpcx pack -f out.dcx "] = inputs("pack");
    expected["tarnpcx pack out.dcx a.pcx "] = inputs("pack");
    // The 3 is the value of `--level` and must not be counted as a file. Counting it would make
    // a.pcx the output and leave nothing to offer.
    expected["tarnpcx convert --level 3 -f a.pcx "] = outputs();
    expected["tarnpcx convert a.pcx out.png "] = {};
    // Options with values may come before the command. Their values must not be mistaken for the
    // command name.
    expected["tarnpcx -j 2 --module m.so convert "] = inputs("convert");
    // With an output folder given, there is no output file position, so the word after a.pcx is
    // one more input. The four lines cover the ways to give the folder: as its own word, attached
    // within a bundle of short options, after a bundle, and with `=`.
    expected["tarnpcx convert -o sub a.pcx "] = inputs("convert");
    expected["tarnpcx convert -fosub a.pcx "] = inputs("convert");
    expected["tarnpcx convert -qo sub a.pcx "] = inputs("convert");
    expected["tarnpcx convert --output-dir=sub a.pcx "] = inputs("convert");
    expected["tarnpcx convert a.pcx -o "] = {"sub"};

    std::string lines;
    for (const auto& [line, words] : expected) {
        lines += line + "\n";
    }
    // The temporary stream is destroyed at the end of the statement, which writes the file out
    // before bash reads it. The same holds for the driver below.
    std::ofstream(path("lines.txt")) << lines;
    std::ofstream(path("driver.sh")) << "COMPLETION='" << kBashScript << "'\nLINES=lines.txt\n" << kBashDriver;
    const std::string out = runShell("bash --norc --noprofile", path("driver.sh"), folder_);
    std::string stray;
    auto found = sections(out, stray);
    EXPECT_EQ(stray, "");
    for (const auto& [line, words] : expected) {
        const std::vector<std::string>& got = found[line];
        std::vector<std::string> offered;
        for (const std::string& word : got) {
            // Where plain file names are completed, the folder also holds these two files, which
            // everyFile() does not list.
            if (word != "lines.txt" && word != "driver.sh") {  // the driver's own files
                offered.push_back(word);
            }
        }
        EXPECT_EQ(Words(offered.begin(), offered.end()), words) << "completing '" << line << "'";
        // Turning the offers into a set hides repeats, so the sizes are compared as well: {a, a}
        // would equal the expected {a} above but has size 2 against 1 here.
        EXPECT_EQ(Words(offered.begin(), offered.end()).size(), offered.size()) << "offered twice: '" << line << "'";
    }
}

// A shell may source the script alone, with extglob off (as bash-completion
// turns it on first, the test above would not see such a fault).
TEST_F(Completion, BashSourcesTheScriptAlone) {
    if (*kBashScript == '\0') {
        GTEST_SKIP() << "this build writes no shell completion";
    }
    // `complete -p` prints the registration only if sourcing succeeded. The exact comparison also
    // fails on a warning, since error output is merged in.
    std::ofstream(path("alone.sh")) << "shopt -u extglob\n. '" << kBashScript << "' && complete -p tarnpcx\n";
    EXPECT_EQ(runShell("bash --norc --noprofile", path("alone.sh"), folder_), "complete -F _tarnpcx tarnpcx\n");
}

// The spec of one option as _arguments takes it: `(-o --output-dir)-o+:folder:_files -/`.
struct ZshSpec {
    std::string name;
    std::string value;  // what follows the name: "", "=:msg:action", "+:msg:action", "=::msg:action"
};

// Drops the leading list of options that exclude each other, then splits at the first character
// that can end a name. `(-o --output-dir)-o+:folder:_files -/` gives the name `-o` and the value
// `+:folder:_files -/`. A spec without such a character is all name, with an empty value.
ZshSpec parsedSpec(std::string spec) {
    if (!spec.empty() && spec[0] == '(') {
        spec.erase(0, spec.find(')') + 1);
    }
    const std::size_t end = spec.find_first_of("+=:[", 1);
    return {spec.substr(0, end), end == std::string::npos ? "" : spec.substr(end)};
}

// What the table says an option's spec must read after its name in
// `command` ("" before one is given).
std::string expectedZshValue(const OptionInfo& option, bool longForm, const std::string& command) {
    if (option.value == OptionValue::None) {
        return "";
    }
    // With no command yet, the option's general word list applies instead of the list of one
    // command.
    const std::vector<std::string>& words = command.empty() ? option.words : option.wordsIn.at(command);
    // To _arguments, a single space as the action means that an argument is needed but there is
    // nothing to suggest. It remains for numbers and for text without words.
    std::string action = " ";
    if (!words.empty()) {
        action = "(";
        for (const std::string& word : words) {
            action += (action.size() > 1 ? " " : "") + word;
        }
        action += ")";
    } else if (option.value == OptionValue::Folder) {
        action = "_files -/";
    } else if (option.value == OptionValue::File) {
        action = "_files";
    }
    // The short form of an optional word takes it only as the next argument;
    // a command that does not take it alone needs the word.
    const bool optional = option.value == OptionValue::OptionalWord &&
                          (command.empty() ||
                           std::count(option.aloneIn.begin(), option.aloneIn.end(), command) > 0);
    // A doubled colon marks the argument as optional in an _arguments spec. Before a command is
    // given, an optional word counts as optional whatever single commands demand.
    const std::string argument = optional ? "::" : ":";
    const std::string message = option.value == OptionValue::Number   ? "number"
                                : option.value == OptionValue::Folder ? "folder"
                                : option.value == OptionValue::File   ? "file"
                                                                      : option.longName;
    // `=` lets a long option take its value after an equals sign or as the next word; `+` lets a
    // short one take it attached or as the next word. A folder option thus gives `=:folder:_files
    // -/` and `+:folder:_files -/`. An optional word gives `=::name:(a b)` in the long form and
    // `::name:(a b)` in the short.
    return std::string(longForm ? "=" : optional ? "" : "+") + argument + message + ":" + action;
}

// Replaces zsh's _arguments with a function that prints its arguments, sources the script once per
// command line and compares the printed specs with those built from the table. No completion is
// run, so this checks what the script asks for, not what zsh would then offer.
TEST_F(Completion, ZshArgumentsSpecMatchesTheTable) {
    if (*kZshScript == '\0') {
        GTEST_SKIP() << "this build writes no shell completion";
    }
    if (!haveProgram("zsh")) {
        GTEST_SKIP() << "zsh is not installed";
    }
    // _arguments only prints what it is given; the command line is what
    // completion would be asked about, the cursor on a new word.
    struct Case {
        std::string line;
        std::string command;
        // Set where the line names an output folder. The output file position then gives way to
        // any number of inputs.
        bool outputFolder;
        bool picture = false;  // IN is a picture, which is written as PCX only
    };
    std::vector<Case> cases{{"", "", false}};
    for (const std::string& command : commands_) {
        cases.push_back({command, command, false});
    }
    cases.push_back({"--jobs 2 convert -fo out", "convert", true});
    cases.push_back({"convert --output-dir=out", "convert", true});
    cases.push_back({"convert -f Pic.PNG", "convert", false, true});
    cases.push_back({"convert a.pcx", "convert", false});
    // Prints one argument per line and leaves backslashes alone, so each spec arrives as one entry
    // of its section.
    std::string script = "_arguments() { print -rl -- \"$@\" }\n";
    for (const Case& c : cases) {
        // The empty last word is the one being completed. zsh counts array elements from 1, so the
        // length of `words` is also the index of that word.
        script += "print -r -- '=== " + c.line + "'\n"
                  "words=(tarnpcx " + c.line + " '')\nCURRENT=${#words}\n"
                  "source '" + kZshScript + "'\n";
    }
    std::ofstream(path("driver.zsh")) << script;
    std::string stray;
    auto found = sections(runShell("zsh -f", path("driver.zsh"), folder_), stray);
    EXPECT_EQ(stray, "");

    for (const Case& c : cases) {
        SCOPED_TRACE("after 'tarnpcx " + c.line + "'");
        const std::vector<std::string>& args = found[c.line];
        // Must stop the test here if it fails, since the next line reads three elements.
        ASSERT_GE(args.size(), 3u);
        // `-s` allows bundled single-letter options, `-S` ends options at `--`, and the lone colon
        // separates these flags from the specs that follow.
        EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 3), (std::vector<std::string>{"-s", "-S", ":"}));
        std::map<std::string, std::string> options;
        std::map<std::string, std::string> positions;
        for (std::size_t i = 3; i < args.size(); ++i) {
            const std::string& spec = args[i];
            // A spec led by a digit or `*` describes a file or command position; the rest are
            // options. `1:command:(...)` is stored under "1" with the text after its first colon.
            if (spec[0] == '*' || (spec[0] >= '0' && spec[0] <= '9')) {
                positions[spec.substr(0, spec.find(':'))] = spec.substr(spec.find(':') + 1);
            } else {
                const ZshSpec parsed = parsedSpec(spec);
                // emplace refuses a name already present, which exposes an option specified twice.
                // Plain assignment would hide it.
                EXPECT_TRUE(options.emplace(parsed.name, parsed.value).second) << parsed.name << " twice";
            }
        }
        const std::string& command = c.command;
        std::map<std::string, std::string> wanted;
        for (const OptionInfo& option : table_) {
            if (command.empty() || belongsTo(option, command)) {
                wanted["--" + option.longName] = expectedZshValue(option, true, command);
                if (option.shortName != 0) {
                    wanted[std::string("-") + option.shortName] = expectedZshValue(option, false, command);
                }
            }
        }
        // Comparing whole maps catches a spec that is absent, one too many, or one with the wrong
        // value.
        EXPECT_EQ(options, wanted);

        std::string commandList = "command:(";
        for (const std::string& name : commands_) {
            commandList += (commandList.back() == '(' ? "" : " ") + name;
        }
        // Position 1 is the command list in each case, even once a command has been typed, so file
        // positions start at 2.
        std::map<std::string, std::string> places{{"1", commandList + ")"}};
        std::string formats;
        for (const std::string& format : formats_) {
            formats += (formats.empty() ? "" : "|") + format;
        }
        // In these zsh patterns `(#i)` ignores case and `(-.)` keeps regular files, including
        // links to them. The text must match the script's character for character.
        const std::string pcx = "PCX or DCX file:_files -g \"*.(#i)(pcx|dcx)(-.)\"";
        const std::string any = "PCX, DCX or picture file:_files -g \"*.(#i)(pcx|dcx|png|pbm|pgm|ppm|pnm|pam)(-.)\"";
        if (command == "convert" && !c.outputFolder) {
            places["2"] = any;
            // The written formats are joined as alternatives, unless the input is a picture, for
            // which only pcx is expected. This is the zsh counterpart of the `convert c.png` line
            // in the bash test.
            places["3"] = "picture to write:_files -g \"*.(#i)(" + (c.picture ? std::string("pcx") : formats) + ")(-.)\"";
        } else if (command == "convert") {
            places["*"] = any;
        } else if (command == "pack") {
            // `pack` names its output first, so position 2 takes DCX only and the remaining words
            // are inputs.
            places["2"] = "DCX file to write:_files -g \"*.(#i)(dcx)(-.)\"";
            places["*"] = any;
        } else if (!command.empty() && command != "help") {
            places["*"] = pcx;
        }
        EXPECT_EQ(positions, places);
    }
}

}  // namespace
