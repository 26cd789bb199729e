// The option table and the parser over it: one entry per option says its
// letter, its value and the commands it belongs to, so that help, the parser
// and the shell completion cannot disagree.

#include "cli/CommandLine.h"

#include <getopt.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "options/OptionRules.h"
#include "colours/ColourWords.h"
#include "cli/UsageNotes.h"
#include "output/png/BandDeflate.h"
#include "output/file/SafeOutputFile.h"
#include "text/Text.h"

namespace tarnpcx {

namespace {

// Turns the program's arguments into a ParsedCommandLine that carries either the chosen Options or
// an error message. Parser feeds kOptions to getopt_long, and each option found goes through its
// entry's apply function, which checks the value and stores it. Plain words become the command and
// then the files. Rules that need the whole line, such as whether an option suits the command,
// wait until check() at the end, because options may precede the command. The same tables also
// answer optionTable(), which lists each option's words command by command. Parsing uses getopt's
// global state, so two parses must not run at once.
bool parseWholeNumber(const std::string& text, std::size_t maxDigits, unsigned long long& number) {
    // Digits alone pass, so a sign or a space fails here, although strtoull would take it. The
    // length limit counts leading zeros: with maxDigits 4, "0012" gives 12 and "00012" is refused.
    // On failure `number` keeps its old value.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > maxDigits) {
        return false;
    }
    // No overflow is possible with the limits used in this file: the longest is 18 digits, and
    // 999999999999999999 is well below 2^64.
    number = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

// The commands an option belongs to, one bit per Command.
using CommandSet = unsigned;
// The enum's value is the bit position, so a Command numbered 32 or higher would not fit the set.
constexpr CommandSet only(Command command) { return 1u << static_cast<unsigned>(command); }
// Doubles as a marker: option() compares against this exact value to tell general options from
// command-specific ones. A set gathered from tasks holds only the bits of real commands, so it
// does not equal this one.
constexpr CommandSet kEveryCommand = ~0u;

// From the tasks it serves (commands/OptionRules); --help and --version,
// which the table does not hold, belong to every command.
CommandSet commandsOfOption(const char* longName) {
    // An empty task set means that the rules do not know the name, not that no command takes it. A
    // new option missing from those rules is therefore accepted with every command.
    const Tasks tasks = tasksOfOption(longName);
    if (tasks == 0) {
        return kEveryCommand;
    }
    CommandSet commands = 0;
    for (unsigned bit = 0; bit < 32; ++bit) {
        if ((tasks & (1u << bit)) != 0) {
            // Several tasks may lead to the same command; OR-ing the bits makes such repeats
            // harmless.
            commands |= only(commandOf(static_cast<Task>(bit)));
        }
    }
    return commands;
}

// An option's effect on Options; answers an error message, empty when the
// value is fine (`name` is the option as the user spelled it).
using ApplyOption = std::string (*)(Options& options, const std::string& name, const std::string& value);

using Value = OptionValue;

// True only when a value is required. An optional word counts as no value here, and the parser
// treats it separately.
bool takesValue(Value value) { return value != Value::None && value != Value::OptionalWord; }

// The words of a Value::Word option that are not spelled in its entry.
// (Value::Text: the words offered, not the only ones it takes.)
enum class WordsOf { Entry, OutputFormats, Levels, Colours };

// One row of the option table. `apply` is a plain function pointer, so the lambdas in the table
// must capture nothing; whatever they change has to be reached through the Options argument.
struct OptionEntry {
    const char* longName;
    char shortName;  // 0 when it has none
    Value value;
    ApplyOption apply;  // null for --help and --version, which the parser handles
    const char* const* words = nullptr;  // Value::OptionalWord: the words it takes, null-ended
    WordsOf wordsOf = WordsOf::Entry;  // Value::Word: where its words come from
};

// These words also decide whether the argument after a bare --palette is taken as its value. A
// word known to the apply function but absent here would work as --palette=WORD, while in
// `--palette WORD` it would be left as a command or file name.
constexpr const char* kPaletteWords[] = {"auto", "builtin", "standard", nullptr};
// Only offered through optionTable(); what the option accepts is decided by pcxKindNamed. A new
// kind has to be added in both places, and in the error message.
constexpr const char* kPcxKindWords[] = {"mono", "planes", "planes3", "packed", "8bit", "24bit", nullptr};

// Positions matter only within one run, because codeOf builds the codes of long-only options from
// the index, so rows may be reordered freely. Each lambda returns std::string() on success rather
// than "", since all its return statements must deduce the same type.
const OptionEntry kOptions[] = {
    {"help", 'h', Value::None, nullptr},
    {"version", 'V', Value::None, nullptr},
    {"json", 0, Value::None,
     [](Options& o, const std::string&, const std::string&) {
         o.json = true;
         return std::string();
     }},
    {"force", 'f', Value::None,
     [](Options& o, const std::string&, const std::string&) {
         o.force = true;
         return std::string();
     }},
    {"quiet", 'q', Value::None,
     [](Options& o, const std::string&, const std::string&) {
         o.quiet = true;
         return std::string();
     }},
    {"output-dir", 'o', Value::Folder,
     [](Options& o, const std::string& name, const std::string& value) {
         if (value.empty()) {
             return "option " + name + " needs a folder name, not an empty one";
         }
         o.outputDir = value;
         o.hasOutputDir = true;
         return std::string();
     }},
    {"jobs", 'j', Value::Number,
     [](Options& o, const std::string& name, const std::string& value) {
         unsigned long long jobs = 0;
         // Four digits bound the number at 9999, so the cast to unsigned below loses nothing. Zero
         // parses as a number and needs its own test.
         if (!parseWholeNumber(value, 4, jobs) || jobs == 0) {
             return "option " + name + " needs a whole number from 1 to 9999, not '" + value + "'";
         }
         o.jobs = static_cast<unsigned>(jobs);
         return std::string();
     }},
    {"format", 0, Value::Word,
     [](Options& o, const std::string& name, const std::string& value) {
         if (!outputFormatNamed(value, o.format)) {
             return "option " + name + " takes png, pbm, pgm, ppm, pnm, pam or pcx, not '" + value + "'";
         }
         // Records that the format was named explicitly, which keeps check() from deriving it from
         // the output's extension, and widens or narrows the tasks in possibleTasks().
         o.formatGiven = true;
         return std::string();
     },
     nullptr, WordsOf::OutputFormats},
    {"page", 0, Value::Number,
     [](Options& o, const std::string& name, const std::string& value) {
         unsigned long long page = 0;
         // Four digits would still let 1024 to 9999 through, hence the separate upper bound.
         if (!parseWholeNumber(value, 4, page) || page == 0 || page > 1023) {
             return "option " + name + " needs a page number from 1 to 1023, not '" + value + "'";
         }
         o.page = static_cast<int32_t>(page);
         return std::string();
     }},
    {"palette", 0, Value::OptionalWord,
     [](Options& o, const std::string& name, const std::string& value) {
         // An empty value means the option stood alone or was written as `--palette=`. The word
         // standard sets a flag of its own instead of a PaletteChoice, so repeating the option can
         // combine it with auto or builtin, while of those two the later one wins.
         if (value.empty()) {
             o.showPalette = true;  // only info takes it so; check() says so for the others
         } else if (value == "builtin") {
             o.palette = PaletteChoice::BuiltIn;
         } else if (value == "auto") {
             o.palette = PaletteChoice::Auto;
         } else if (value == "standard") {
             o.standardPalette = true;  // check() keeps it to PCX output
         } else {
             return "option " + name + " takes auto, builtin or standard, not '" + value + "'";
         }
         return std::string();
     },
     kPaletteWords},
    {"palette-file", 0, Value::File,
     [](Options& o, const std::string& name, const std::string& value) {
         if (value.empty()) {
             return "option " + name + " needs a file name, not an empty one";
         }
         o.paletteFile = value;
         return std::string();
     }},
    {"pcx-kind", 0, Value::Word,
     [](Options& o, const std::string& name, const std::string& value) {
         // Auto is refused even if the name lookup knows it: it is the state of not having given
         // the option, and the check against Rgb24 in check() reads the same field.
         if (!pcxKindNamed(value, o.pcxKind) || o.pcxKind == PcxKind::Auto) {
             return "option " + name + " takes mono, planes, planes3, packed, 8bit or 24bit, not '" + value + "'";
         }
         return std::string();
     },
     kPcxKindWords},
    {"background", 0, Value::Text,
     [](Options& o, const std::string& name, const std::string& value) {
         // Parsed into a local first, so the background in Options is set only when the colour was
         // understood.
         Rgb color;
         if (!colorNamed(value, color)) {
             return "option " + name + " takes a colour as #RRGGBB, #RGB or a name such as white, not '" + value +
                    "'";
         }
         o.background = color;
         return std::string();
     },
     nullptr, WordsOf::Colours},
    {"level", 0, Value::Word,
     [](Options& o, const std::string& name, const std::string& value) {
         unsigned long long level = 0;
         // One digit is all that is read, so raising kMaxLevel above 9 would also need a larger
         // digit limit here.
         if (!parseWholeNumber(value, 1, level) || level < kMinLevel || level > kMaxLevel) {
             return "option " + name + " needs a whole number from " + std::to_string(kMinLevel) + " to " +
                    std::to_string(kMaxLevel) + ", not '" + value + "'";
         }
         o.level = static_cast<int>(level);
         return std::string();
     },
     nullptr, WordsOf::Levels},
    {"recover", 0, Value::None,
     [](Options& o, const std::string&, const std::string&) {
         o.recover = true;
         return std::string();
     }},
    {"max-pixels", 0, Value::Number,
     [](Options& o, const std::string& name, const std::string& value) {
         unsigned long long pixels = 0;
         // Zero is allowed and means no limit, so unlike --jobs and --page there is no test for
         // it.
         if (!parseWholeNumber(value, 18, pixels)) {
             return "option " + name + " needs a whole number of pixels (0 for no limit), not '" + value + "'";
         }
         o.maxPixels = pixels;
         return std::string();
     }},
    {"module", 0, Value::File,
     [](Options& o, const std::string& name, const std::string& value) {
         if (value.empty()) {
             return "option " + name + " needs a path, not an empty one";
         }
         o.modulePath = value;
         return std::string();
     }},
};

struct CommandEntry {
    const char* name;
    Command command;
};

// Command::Version has no row, because it is reached through --version and not by a word.
// commandName() gives an empty string for it.
const CommandEntry kCommands[] = {
    {"info", Command::Info},
    {"convert", Command::Convert},
    {"check", Command::Check},
    {"pack", Command::Pack},
    {"help", Command::Help},
};

// getopt_long's answer for an option: its short letter, or past the range
// of letters for long-only options.
constexpr int kLongOnlyCode = 256;

int codeOf(std::size_t index) {
    const OptionEntry& entry = kOptions[index];
    // Letters lie below 256, so the codes cannot clash: --force gives 'f', while --json, at index
    // 2, gives 258. The special answers 1, '?' and ':' are also below 256 and must not be used as
    // short letters.
    return entry.shortName != 0 ? entry.shortName : kLongOnlyCode + static_cast<int>(index);
}

const OptionEntry* entryOfCode(int code) {
    // Also called with optopt, which may be 0 or an unknown letter; no entry has such a code, so
    // the result is null and callers must test for it.
    for (std::size_t i = 0; i < std::size(kOptions); ++i) {
        if (codeOf(i) == code) {
            return &kOptions[i];
        }
    }
    return nullptr;
}

// The option as the user wrote it: the long name when the argument being
// read was a long option, else the short letter.
std::string spelledName(const OptionEntry& entry, const char* argument) {
    // A null argument becomes an empty string, which then leads to the short letter if there is
    // one. An abbreviated long option is reported in full: --forc comes back as --force.
    const std::string arg = argument != nullptr ? argument : "";
    if (arg.compare(0, 2, "--") == 0 || entry.shortName == 0) {
        return std::string("--") + entry.longName;
    }
    return std::string("-") + entry.shortName;
}

std::string commandName(Command command) {
    for (const CommandEntry& entry : kCommands) {
        if (entry.command == command) {
            return entry.name;
        }
    }
    return "";
}

// "a, b or c".
std::string orList(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The separator goes before each name but the first, and the last one gets " or ": three
        // names give "a, b or c", two give "a or b", and one stands alone.
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    return text;
}

std::string commandsOf(CommandSet commands) {
    std::vector<std::string> names;
    for (const CommandEntry& entry : kCommands) {
        if ((commands & only(entry.command)) != 0) {
            names.push_back(entry.name);
        }
    }
    return orList(names);
}

bool isWordOf(const OptionEntry& entry, const std::string& text) {
    // Entries without a word list have a null pointer here, so the loop ends at once and nothing
    // matches.
    for (const char* const* word = entry.words; word != nullptr && *word != nullptr; ++word) {
        if (text == *word) {
            return true;
        }
    }
    return false;
}

class Parser {
public:
    explicit Parser(const std::vector<std::string>& args) {
        program_ = "tarnpcx";
        argv_.push_back(program_.data());
        // getopt_long wants writable char pointers, so the arguments are copied. argv_ points into
        // copies_ and program_, which must not be resized or reassigned from here on, nor may the
        // Parser be copied.
        copies_ = args;
        for (std::string& arg : copies_) {
            argv_.push_back(arg.data());
        }
        // The closing null follows the argv convention; run() subtracts it again when it computes
        // argc.
        argv_.push_back(nullptr);
        for (std::size_t i = 0; i < std::size(kOptions); ++i) {
            const OptionEntry& entry = kOptions[i];
            const int has = takesValue(entry.value)               ? required_argument
                            : entry.value == Value::OptionalWord ? optional_argument
                                                                : no_argument;
            // The null flag pointer makes getopt_long return the code itself, which run() maps
            // back to the entry with entryOfCode().
            longOptions_.push_back({entry.longName, has, nullptr, codeOf(i)});
            if (entry.shortName != 0) {
                shortOptions_ += entry.shortName;
                shortOptions_ += takesValue(entry.value) ? ":" : "";
            }
        }
        // getopt_long finds the end of the table by this all-zero row.
        longOptions_.push_back({nullptr, 0, nullptr, 0});
    }

    ParsedCommandLine run() {
        // '-': words come back in order as code 1, so options may stand
        // before or after the command whatever POSIXLY_CORRECT says; ':':
        // a missing value is told apart from an unknown option.
        const std::string optionString = "-:" + shortOptions_;
        const int argc = static_cast<int>(argv_.size()) - 1;
        optind = 0;  // a full restart of getopt's state
        // Silences getopt's own messages on standard error, since the errors are worded here and
        // handed back in the result.
        opterr = 0;
        for (;;) {
            // Saved before the call, because afterwards optind may already point past the option
            // and its value. It starts at 1, as argv[0] is the program name. In a cluster such as
            // -fq it stays on the same argument until the last letter is read.
            const int previous = optind == 0 ? 1 : optind;
            const int code = getopt_long(argc, argv_.data(), optionString.c_str(), longOptions_.data(), nullptr);
            if (code == -1) {
                break;
            }
            const char* argument = previous < argc ? argv_[static_cast<std::size_t>(previous)] : nullptr;
            if (code == 1) {
                word(optarg);
            } else if (code == '?') {
                unknownOrValueless(argument);
            } else if (code == ':') {
                // MinGW-w64's getopt_long (BSD's) answers ':' for --force=yes too.
                const OptionEntry* entry = entryOfCode(optopt);
                // The entry's kind tells the two causes of ':' apart: an option that takes no
                // value was given one, otherwise a required value is missing.
                fail("option " + (entry != nullptr ? spelledName(*entry, argument) : std::string("?")) +
                     (entry != nullptr && entry->value == Value::None ? " takes no value" : " needs a value"));
            } else if (const OptionEntry* entry = entryOfCode(code)) {
                std::string value = optarg != nullptr ? optarg : "";
                // getopt_long accepts an optional value only when attached with '='. Here the next
                // argument is also taken, but only if it is one of the option's words: `info
                // --palette auto a.pcx` uses auto, while `info --palette a.pcx` leaves a.pcx as a
                // file. Advancing optind keeps the word from being read a second time.
                if (optarg == nullptr && entry->value == Value::OptionalWord && optind < argc &&
                    isWordOf(*entry, argv_[static_cast<std::size_t>(optind)])) {
                    value = argv_[static_cast<std::size_t>(optind++)];
                }
                option(*entry, spelledName(*entry, argument), value);
            }
            // The first error ends the parse, even when --help was seen earlier on the line.
            if (!result_.error.empty()) {
                return result_;
            }
        }
        // Without options among them, these go through word() as well, so the command itself may
        // stand after "--", and a file name beginning with '-' can be given there.
        for (int i = optind; i < argc; ++i) {  // the words after "--"
            word(argv_[static_cast<std::size_t>(i)]);
        }
        // Help and version need neither a command nor files, so the checks on the whole line would
        // only get in their way.
        if (result_.error.empty() && !help_ && !version_) {
            check();
        }
        // Help wins when both were asked for.
        if (help_) {
            result_.options.command = Command::Help;
        } else if (version_) {
            result_.options.command = Command::Version;
        }
        return result_;
    }

private:
    void fail(const std::string& message) {
        // Only the first message is kept. An empty one changes nothing, which lets callers pass
        // the answer of an apply function or of optionServingNone() straight in.
        if (result_.error.empty()) {
            result_.error = message;
        }
    }

    void word(const std::string& text) {
        if (commandSeen_) {
            result_.options.files.push_back(text);
            return;
        }
        // Set before the lookup, so a word is tried as the command only once.
        commandSeen_ = true;
        if (!commandNamed(text, result_.options.command)) {
            fail("unknown command '" + text + "'");
        } else {
            // The word help acts like --help: check() is skipped, and any words after it are
            // collected without being judged.
            help_ = help_ || result_.options.command == Command::Help;
        }
    }

    void unknownOrValueless(const char* argument) {
        const std::string arg = argument != nullptr ? argument : "";
        // getopt_long leaves in optopt the code of a known option given an unwanted value, the
        // letter of an unknown short option, or 0 when a long name matched nothing or too much.
        // The three branches follow these cases.
        if (const OptionEntry* entry = entryOfCode(optopt)) {
            fail("option " + spelledName(*entry, argument) + " takes no value");  // --force=yes
        } else if (optopt != 0) {
            fail(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
        } else {
            // The value is cut off before the names are compared: --fo=1 becomes --fo, which fits
            // both --force and --format and is reported as ambiguous.
            const std::string given = arg.substr(0, arg.find('='));
            const std::vector<std::string> candidates = longOptionsStartingWith(given);
            if (candidates.size() > 1) {
                fail("option '" + given + "' is ambiguous: it may be " + orList(candidates));
            } else {
                fail("unknown option '" + given + "'");
            }
        }
    }

    // getopt_long takes any unambiguous start of a long option; these are
    // the options `--prefix` could be.
    static std::vector<std::string> longOptionsStartingWith(const std::string& given) {
        std::vector<std::string> names;
        // A bare "--" is excluded, as it would be a prefix of every long option.
        if (given.compare(0, 2, "--") != 0 || given.size() < 3) {
            return names;
        }
        for (const OptionEntry& entry : kOptions) {
            const std::string name = std::string("--") + entry.longName;
            if (name.compare(0, given.size(), given) == 0) {
                names.push_back(name);
            }
        }
        return names;
    }

    void option(const OptionEntry& entry, const std::string& name, const std::string& value) {
        if (entry.apply == nullptr) {
            // The two entries without an apply function are told apart by their letters, so those
            // letters must stay in step with the table.
            help_ = help_ || entry.shortName == 'h';
            version_ = version_ || entry.shortName == 'V';
            return;
        }
        if (commandsOfOption(entry.longName) != kEveryCommand) {
            // Whether the option suits the command cannot be judged yet, since the command may
            // come later. The entry and the user's spelling are kept for check(); the pointer
            // stays valid because kOptions is static.
            used_.push_back({&entry, name});
            // --palette's word decides what it serves; other words do not.
            result_.options.given.push_back(
                {entry.longName, entry.value == Value::OptionalWord ? value : std::string(), name});
        }
        fail(entry.apply(result_.options, name, value));
    }

    void check() {
        const Options& o = result_.options;
        // The checks run from general to specific and later ones lean on earlier ones: the command
        // must be known before options are matched to it, and files must be non-empty before they
        // are indexed.
        if (!commandSeen_) {
            fail("no command given");
            return;
        }
        for (const auto& [entry, name] : used_) {
            const CommandSet commands = commandsOfOption(entry->longName);
            if ((commands & only(o.command)) == 0) {
                fail("option " + name + " belongs to " + commandsOf(commands) + ", not " +
                     commandName(o.command));
                return;
            }
        }
        if (o.files.empty()) {
            fail("no input files given");
            return;
        }
        // Standard input has one reading: a second '-' would find it empty.
        const bool oneInput = o.command == Command::Convert && !o.hasOutputDir;
        const auto standardInputs = std::count(o.files.begin(), oneInput ? o.files.begin() + 1 : o.files.end(), "-");
        if (standardInputs > 1) {
            fail("standard input can be read only once, but '-' is named " + std::to_string(standardInputs) +
                 " times");
        } else if (o.command != Command::Info && o.showPalette) {
            // showPalette is set by --palette without a word, a form that asks for the tables to
            // be printed and so has a meaning for info alone.
            fail("option --palette takes auto, builtin or standard with " + commandName(o.command));
        } else if (o.standardPalette && !o.paletteFile.empty()) {
            fail("options --palette standard and --palette-file each give the palette: choose one");
        } else if ((o.standardPalette || !o.paletteFile.empty()) && o.pcxKind == PcxKind::Rgb24) {
            fail("--pcx-kind 24bit has no palette to map onto");
        } else if (o.command == Command::Pack) {
            // The first name is the container to write, so at least one more is needed.
            if (o.files.size() < 2) {
                fail("pack takes OUT.dcx and one or more pages");
            } else if (o.files[0].empty()) {
                fail("the output file name is empty");
            } else if (!isDcxName(o.files[0]) && o.files[0] != "-" && !SafeOutputFile::isStream(o.files[0])) {
                fail("output '" + o.files[0] + "': pack writes a DCX container, whose name ends in .dcx");
            }
        } else if (o.command == Command::Convert && !o.hasOutputDir) {
            if (o.files.size() != 2) {
                fail("convert takes IN OUT, or -o OUTDIR and input files");
            } else if (o.files[1].empty()) {
                fail("the output file name is empty");
            } else if (!o.formatGiven && o.files[1] != "-") {
                // The format must be settled here, before possibleTasks() reads it below. For '-'
                // it is left at its default.
                outputFormat(o.files[1]);
            }
        }
        // Runs only on a line free of errors: possibleTasks() reads files[1] for a convert without
        // an output folder, and the count test above is what guarantees that it exists.
        if (result_.error.empty()) {
            fail(optionServingNone(o.given, possibleTasks()));
        }
    }

    // What the run may do, as far as the command line tells: the inputs'
    // kinds are learnt only from their bytes (commands/ checks again then).
    Tasks possibleTasks() const {
        const Options& o = result_.options;
        if (o.command != Command::Convert) {
            return tasksOf(o.command);
        }
        // A picture is written as PCX; a format named by --format or OUT's
        // extension leaves it no other. Standard output (or a device) and a
        // folder take PCX for pictures whatever format the PCX files get.
        const bool formatNamed = o.formatGiven || (!o.hasOutputDir && o.files[1] != "-" && !SafeOutputFile::isStream(o.files[1]));
        // Starts from the task of a PCX input and adds the picture task only where it is possible.
        // `convert a.pcx -` without --format allows both, while a regular output file named b.png
        // allows only the first.
        Tasks tasks = taskBit(convertTask(InputKind::Pcx, o.format));
        if (o.format == OutputFormat::Pcx || !formatNamed) {
            tasks |= taskBit(Task::PictureToPcx);
        }
        return tasks;
    }

    // The output's extension names its format, unless --format did. A pipe
    // or device (/dev/null, a FIFO) has no extension to go by and gets PNG,
    // as standard output does.
    void outputFormat(const std::string& output) {
        // The extension is tried first, so a pipe whose name ends in a known extension still gets
        // that format. Only when no extension fits does being a stream excuse the missing name.
        if (!outputFormatOfPath(output, result_.options.format) && !SafeOutputFile::isStream(output)) {
            fail("output '" + output +
                 "': its extension names no format this tool writes (png, pbm, pgm, ppm, pnm, pam, pcx); "
                 "name one with --format");
        }
    }

    std::string program_;
    std::vector<std::string> copies_;
    std::vector<char*> argv_;
    // The leading :: is needed because the class has a method called option, which would otherwise
    // hide getopt's struct.
    std::vector<::option> longOptions_;
    std::string shortOptions_;
    bool commandSeen_ = false;
    bool help_ = false;
    bool version_ = false;
    std::vector<std::pair<const OptionEntry*, std::string>> used_;  // command-specific options given
    ParsedCommandLine result_;
};

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) { return Parser(args).run(); }

std::vector<OptionInfo> optionTable() {
    std::vector<OptionInfo> table;
    for (const OptionEntry& entry : kOptions) {
        OptionInfo info;
        info.longName = entry.longName;
        info.shortName = entry.shortName;
        info.value = entry.value;
        for (const char* const* word = entry.words; word != nullptr && *word != nullptr; ++word) {
            info.words.push_back(*word);
        }
        // Word lists that belong to other modules are fetched on each call instead of being copied
        // into the table, so they follow any change made there.
        if (entry.wordsOf == WordsOf::OutputFormats) {
            info.words = outputFormatNames();
        } else if (entry.wordsOf == WordsOf::Colours) {
            info.words = colorNames();
        } else if (entry.wordsOf == WordsOf::Levels) {
            for (int level = kMinLevel; level <= kMaxLevel; ++level) {
                info.words.push_back(std::to_string(level));
            }
        }
        for (const CommandEntry& command : kCommands) {
            if ((commandsOfOption(entry.longName) & only(command.command)) == 0) {
                continue;
            }
            info.commands.push_back(command.name);
            // The rules may narrow an option's words to those that serve this command's tasks. An
            // empty string among them stands for the option used without a word.
            const std::vector<std::string> serving = wordsServing(entry.longName, tasksOf(command.command));
            std::vector<std::string>& words = info.wordsIn[command.name];
            bool alone = entry.value == Value::OptionalWord;
            // An optional word is always taken from the rules, even if they name nothing, whereas
            // any other option with no narrowed list falls back to its full set of words.
            if (!serving.empty() || entry.value == Value::OptionalWord) {
                alone = false;
                for (const std::string& word : serving) {
                    if (word.empty()) {
                        alone = true;
                    } else {
                        words.push_back(word);
                    }
                }
            } else {
                words = info.words;
            }
            if (alone) {
                info.aloneIn.push_back(command.name);
            }
        }
        table.push_back(info);
    }
    return table;
}

bool commandNamed(const std::string& name, Command& command) {
    for (const CommandEntry& entry : kCommands) {
        if (name == entry.name) {
            // Written only on a match, so after a failed lookup the caller's command is unchanged.
            command = entry.command;
            return true;
        }
    }
    return false;
}

std::vector<std::string> commandNames() {
    std::vector<std::string> names;
    for (const CommandEntry& entry : kCommands) {
        names.push_back(entry.name);
    }
    return names;
}

std::string usageText() {
    // This text is written by hand and not built from kOptions, so a new option or a changed range
    // has to be entered here too. Only the default pixel limit is filled in from its constant.
    return "Usage:\n"
           "  tarnpcx info [--json] [--palette [auto|builtin]] FILE...\n"
           "  tarnpcx convert [OPTIONS] [--palette auto|builtin] IN OUT\n"
           "  tarnpcx convert [OPTIONS] [-j N] [-q] -o OUTDIR FILE...\n"
           "  tarnpcx check [-q] [--json] FILE...\n"
           "  tarnpcx pack [OPTIONS] OUT.dcx PAGE...\n"
           "  tarnpcx help | --help | --version\n"
           "\n"
           "Inspects PCX (PC Paintbrush) images and DCX containers of them, and\n"
           "converts them to PNG, PBM, PGM, PPM or PAM, reading them through the\n"
           "tarnpcxrd70 reader module; writes PCX and DCX from PNG, PBM, PGM, PPM\n"
           "and PAM pictures. A FILE, IN or OUT of '-' is standard input or\n"
           "standard output.\n"
           "\n"
           "Commands:\n"
           "  info        whether each file (each page of a DCX) is recognised, and the\n"
           "              attributes the reader reports\n"
           "  convert     write each picture; a DCX gives OUT-0001.EXT and so on\n"
           "  check       how each file's data fits its header, writing nothing: exit 0\n"
           "              when clean, 1 when any file has a problem\n"
           "  pack        a DCX container of the pages: pictures written as PCX, PCX\n"
           "              files (and DCX pages) copied unchanged; at most 1023\n"
           "  help        this text\n"
           "\n"
           "Options:\n"
           "  --json              info, check: one JSON object per picture, one per line\n"
           "  --palette [WHICH]   info, convert from PCX: auto (the file's own colours: a\n"
           "                      version-2 header's or an 8-bit trailer's) or builtin\n"
           "                      (the module's table); info: alone, print the tables;\n"
           "                      convert, pack: standard, for a picture written as PCX,\n"
           "                      maps it onto the 16 colours older readers assume\n"
           "  --palette-file F    convert, pack: map a picture onto the colours of F's\n"
           "                      pixels, in order (at most 256)\n"
           "  --pcx-kind KIND     convert, pack: a picture as mono, planes (1 bit x 2 or 4),\n"
           "                      planes3 (1 bit x 3 planes, which Pillow refuses),\n"
           "                      packed (1, 2 or 4 bits), 8bit or 24bit, instead of the\n"
           "                      fewest bits that hold the picture's colours\n"
           "  --background C      convert, pack: put transparent pixels over colour C\n"
           "                      (#RRGGBB, #RGB or a name); without it they are refused\n"
           "  --format NAME       convert: png, pbm, pgm, ppm, pnm, pam or pcx, instead of\n"
           "                      the output's extension (pnm and pam pick the smallest\n"
           "                      kind; standard output: PNG, or PCX for a picture)\n"
           "  --page N            convert: only page N of a DCX container, to OUT itself\n"
           "  -o, --output-dir D  convert: write D/NAME.EXT for each input NAME.pcx\n"
           "                      (D is created when missing), D/NAME.pcx for pictures\n"
           "  -f, --force         convert, pack: replace output files that exist\n"
           "  -j, --jobs N        convert, pack: threads in all (default: one per CPU); files\n"
           "                      are converted N at a time, and threads to spare\n"
           "                      compress or write bands of each file's rows\n"
           "  --level N           convert to PNG: compression from 1 (fastest) to 9\n"
           "                      (smallest); default 2\n"
           "  -q, --quiet         convert, pack: list failures only; check: print only\n"
           "                      problems\n"
           "  --recover           convert from PCX: write what a damaged file holds (rows\n"
           "                      its data lacks are colour 0); pack: pack a damaged PCX\n"
           "                      page as it is; either still counts as failed\n"
           "  --max-pixels N      convert, pack: refuse images of more than N pixels\n"
           "                      (default " + std::to_string(kDefaultMaxPixels) + "; 0: no limit)\n"
           "  --module PATH       info, convert, check, pack: the reader module to load\n"
           "  -h, --help          this text\n"
           "  -V, --version       the tool's version\n"
           "\n" +
           usageNotes();
}

}  // namespace tarnpcx
