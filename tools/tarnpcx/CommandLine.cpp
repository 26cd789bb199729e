/*
 * Turns an argument list into a ParsedCommandLine that carries the chosen command, its options and
 * files, or one error message, and supplies the usage text. The option table drives the parsing:
 * Parser builds getopt's long and short lists from it, maps each code getopt returns back to a
 * table row, and lets that row's function check and store the value. Since an option may stand
 * before the command, those tied to certain commands are only noted as they are read and judged
 * once all arguments are in. The first error is the one reported.
 */
#include "CommandLine.h"

#include <getopt.h>

#include <cstdlib>
#include <iterator>
#include <utility>

#include "BandDeflate.h"

namespace tarnpcx {

namespace {

// Compares the last four bytes with ASCII letters lowered, so "SCAN.PCX" and the bare name ".pcx"
// both match, whatever the locale.
bool endsWithPcx(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return tail == ".pcx";
}

// Takes plain decimal digits only: a sign, a space or an empty text is refused, though strtoull
// alone would accept "-1" or " 5". The digit limit is tested before converting, so callers passing
// at most 18 digits cannot overflow 64 bits. Leading zeros count as digits, and `number` is left
// alone on failure.
bool parseWholeNumber(const std::string& text, std::size_t maxDigits, unsigned long long& number) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > maxDigits) {
        return false;
    }
    number = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

// The commands an option belongs to, one bit per Command.
using CommandSet = unsigned;
constexpr CommandSet only(Command command) { return 1u << static_cast<unsigned>(command); }
// All bits set, so a test against any command passes; option() also compares with this exact value
// to skip noting the option for check().
constexpr CommandSet kEveryCommand = ~0u;

// An option's effect on Options; answers an error message, empty when the
// value is fine (`name` is the option as the user spelled it).
using ApplyOption = std::string (*)(Options& options, const std::string& name, const std::string& value);

struct OptionSpec {
    const char* longName;
    char shortName;  // 0 when it has none
    bool takesValue;
    CommandSet commands;
    ApplyOption apply;  // null for --help and --version, which the parser handles
};

// A row's index is part of the code getopt returns for it when it has no short letter, so codes
// are computed from the table and never written down elsewhere. The lambdas capture nothing, which
// lets them convert to the plain function pointer in `apply`. A new option needs a row here and
// its line in usageText().
const OptionSpec kOptionSpecs[] = {
    {"help", 'h', false, kEveryCommand, nullptr},
    {"version", 'V', false, kEveryCommand, nullptr},
    {"json", 0, false, only(Command::Info),
     [](Options& o, const std::string&, const std::string&) {
         o.json = true;
         return std::string();
     }},
    {"force", 'f', false, only(Command::Convert),
     [](Options& o, const std::string&, const std::string&) {
         o.force = true;
         return std::string();
     }},
    {"quiet", 'q', false, only(Command::Convert),
     [](Options& o, const std::string&, const std::string&) {
         o.quiet = true;
         return std::string();
     }},
    {"output-dir", 'o', true, only(Command::Convert),
     [](Options& o, const std::string& name, const std::string& value) {
         // An empty value can arrive as -o "" or as --output-dir= with nothing behind the sign.
         if (value.empty()) {
             return "option " + name + " needs a folder name, not an empty one";
         }
         o.outputDir = value;
         o.hasOutputDir = true;
         return std::string();
     }},
    {"jobs", 'j', true, only(Command::Convert),
     [](Options& o, const std::string& name, const std::string& value) {
         unsigned long long jobs = 0;
         // Four digits cap the value at 9999, so only zero is left to refuse and the cast to
         // unsigned loses nothing.
         if (!parseWholeNumber(value, 4, jobs) || jobs == 0) {
             return "option " + name + " needs a whole number from 1 to 9999, not '" + value + "'";
         }
         o.jobs = static_cast<unsigned>(jobs);
         return std::string();
     }},
    {"level", 0, true, only(Command::Convert),
     [](Options& o, const std::string& name, const std::string& value) {
         unsigned long long level = 0;
         // One digit is allowed, so "10" fails on its length before the range is looked at.
         if (!parseWholeNumber(value, 1, level) || level < kMinLevel || level > kMaxLevel) {
             return "option " + name + " needs a whole number from " + std::to_string(kMinLevel) + " to " +
                    std::to_string(kMaxLevel) + ", not '" + value + "'";
         }
         o.level = static_cast<int>(level);
         return std::string();
     }},
    {"recover", 0, false, only(Command::Convert),
     [](Options& o, const std::string&, const std::string&) {
         o.recover = true;
         return std::string();
     }},
    {"max-pixels", 0, true, only(Command::Convert),
     [](Options& o, const std::string& name, const std::string& value) {
         unsigned long long pixels = 0;
         // Eighteen digits stay below 10^18, which fits in 64 bits; 0 passes because it means no
         // limit.
         if (!parseWholeNumber(value, 18, pixels)) {
             return "option " + name + " needs a whole number of pixels (0 for no limit), not '" + value + "'";
         }
         o.maxPixels = pixels;
         return std::string();
     }},
    {"module", 0, true, kEveryCommand,
     [](Options& o, const std::string& name, const std::string& value) {
         if (value.empty()) {
             return "option " + name + " needs a path, not an empty one";
         }
         o.modulePath = value;
         return std::string();
     }},
};

struct CommandSpec {
    const char* name;
    Command command;
};

// The words accepted as commands, in the order commandsOf() lists them. Command::Version has no
// row, as it is reached through --version alone.
const CommandSpec kCommandSpecs[] = {
    {"info", Command::Info},
    {"convert", Command::Convert},
    {"help", Command::Help},
};

// getopt_long's answer for an option: its short letter, or past the range
// of letters for long-only options.
constexpr int kLongOnlyCode = 256;

// Gives each row a distinct code that cannot collide with a letter: "force" answers 'f', while
// "json", at index 2, answers 256 + 2 = 258.
int codeOf(std::size_t index) {
    const OptionSpec& spec = kOptionSpecs[index];
    return spec.shortName != 0 ? spec.shortName : kLongOnlyCode + static_cast<int>(index);
}

// The inverse of codeOf(), by linear search. Null means no row has the code; that includes 0,
// which getopt leaves in optopt for an unknown long option.
const OptionSpec* specOfCode(int code) {
    for (std::size_t i = 0; i < std::size(kOptionSpecs); ++i) {
        if (codeOf(i) == code) {
            return &kOptionSpecs[i];
        }
    }
    return nullptr;
}

// The option as the user wrote it: the long name when the argument being
// read was a long option, else the short letter.
std::string spelledName(const OptionSpec& spec, const char* argument) {
    const std::string arg = argument != nullptr ? argument : "";
    // An abbreviated long option is reported by its full name: for "--out=x" the message says
    // --output-dir. In a cluster such as "-fj" the argument starts with one dash, so the row's own
    // letter is used.
    if (arg.compare(0, 2, "--") == 0 || spec.shortName == 0) {
        return std::string("--") + spec.longName;
    }
    return std::string("-") + spec.shortName;
}

// Answers an empty string for a command without a row in the table.
std::string commandName(Command command) {
    for (const CommandSpec& spec : kCommandSpecs) {
        if (spec.command == command) {
            return spec.name;
        }
    }
    return "";
}

// Joins the names of the commands whose bits are set, such as "info or convert" for a set holding
// both.
std::string commandsOf(CommandSet commands) {
    std::string names;
    for (const CommandSpec& spec : kCommandSpecs) {
        if ((commands & only(spec.command)) != 0) {
            names += (names.empty() ? "" : " or ") + std::string(spec.name);
        }
    }
    return names;
}

// Runs getopt_long over private copies of the arguments and gathers the outcome in result_. getopt
// keeps its position in global variables, so two parsers must not run at the same time.
class Parser {
public:
    explicit Parser(const std::vector<std::string>& args) {
        program_ = "tarnpcx";
        argv_.push_back(program_.data());
        // getopt wants writable char pointers, hence the copies. They are complete before any
        // pointer is taken, and copies_ must not change afterwards, or argv_ would point at moved
        // strings.
        copies_ = args;
        for (std::string& arg : copies_) {
            argv_.push_back(arg.data());
        }
        // The closing null that argv arrays carry; run() subtracts it again when it computes argc.
        argv_.push_back(nullptr);
        for (std::size_t i = 0; i < std::size(kOptionSpecs); ++i) {
            const OptionSpec& spec = kOptionSpecs[i];
            // With a null flag pointer, getopt_long returns the last field, so a long option and
            // its short letter give the same code.
            longOptions_.push_back({spec.longName, spec.takesValue ? required_argument : no_argument, nullptr, codeOf(i)});
            if (spec.shortName != 0) {
                shortOptions_ += spec.shortName;
                // A colon after the letter tells getopt that the option takes a value; for "jobs"
                // the string gains "j:".
                shortOptions_ += spec.takesValue ? ":" : "";
            }
        }
        // getopt_long finds the end of the list by this row of zeros.
        longOptions_.push_back({nullptr, 0, nullptr, 0});
    }

    ParsedCommandLine run() {
        // '-': words come back in order as code 1, so options may stand
        // before or after the command whatever POSIXLY_CORRECT says; ':':
        // a missing value is told apart from an unknown option.
        const std::string optionString = "-:" + shortOptions_;
        const int argc = static_cast<int>(argv_.size()) - 1;
        optind = 0;  // a full restart of getopt's state
        // Keeps getopt from printing messages of its own; errors leave through result_ instead.
        opterr = 0;
        for (;;) {
            // The index of the argument the next call reads, kept because getopt moves optind on
            // before the messages are made. The 0 that asks for a restart stands for index 1, the
            // first real argument. Inside a cluster such as "-fq" optind stays put until the last
            // letter, so both letters are traced to the same argument.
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
                // For a missing value getopt puts the option's code in optopt, long-only options
                // included, so the row can be found as usual.
                const OptionSpec* spec = specOfCode(optopt);
                fail("option " + (spec != nullptr ? spelledName(*spec, argument) : std::string("?")) +
                     " needs a value");
            } else if (const OptionSpec* spec = specOfCode(code)) {
                // optarg is null for an option without a value, and a std::string must not be
                // built from null.
                option(*spec, spelledName(*spec, argument), optarg != nullptr ? optarg : "");
            }
            // Returns at the first error, before help_ is looked at: "--help --bogus" reports the
            // unknown option rather than choosing the help command.
            if (!result_.error.empty()) {
                return result_;
            }
        }
        for (int i = optind; i < argc; ++i) {  // the words after "--"
            // These words take the same path as the others, so the first still names the command
            // if none was seen, and later ones may start with a dash, as in "info -- -a.pcx".
            word(argv_[static_cast<std::size_t>(i)]);
        }
        // Help and version need neither a command nor files, so "tarnpcx --help" must not end in
        // "no command given".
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
        // Keeps the first message. An empty one changes nothing, so option() can hand over
        // whatever the row's function answers.
        if (result_.error.empty()) {
            result_.error = message;
        }
    }

    // The first word must be a command and every later one is a file, even if it reads like a
    // command: "info convert" inspects a file named convert.
    void word(const std::string& text) {
        if (commandSeen_) {
            result_.options.files.push_back(text);
            return;
        }
        commandSeen_ = true;
        for (const CommandSpec& spec : kCommandSpecs) {
            if (text == spec.name) {
                result_.options.command = spec.command;
                // The command word sets the same flag as --help, so "help convert" skips check()
                // and the extra word does no harm.
                help_ = help_ || spec.command == Command::Help;
                return;
            }
        }
        fail("unknown command '" + text + "'");
    }

    // Sorts out getopt's '?' by optopt: the code of a known option that was given an unwanted
    // value, an unknown short letter, or 0 when a long name is unknown or an ambiguous
    // abbreviation.
    void unknownOrValueless(const char* argument) {
        const std::string arg = argument != nullptr ? argument : "";
        if (const OptionSpec* spec = specOfCode(optopt)) {
            fail("option " + spelledName(*spec, argument) + " takes no value");  // --force=yes
        } else if (optopt != 0) {
            fail(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
        } else {
            // Drops the value, so "--bogus=3" is named as --bogus; without an equals sign find()
            // gives npos and the whole argument stays.
            fail("unknown option '" + arg.substr(0, arg.find('=')) + "'");
        }
    }

    void option(const OptionSpec& spec, const std::string& name, const std::string& value) {
        if (spec.apply == nullptr) {
            // These two rows share a null `apply`, so their short letters tell them apart;
            // changing a letter in the table means changing it here.
            help_ = help_ || spec.shortName == 'h';
            version_ = version_ || spec.shortName == 'V';
            return;
        }
        // The command may not be known yet, as in "--force info a.pcx", so the option is noted
        // with its spelling for check().
        if (spec.commands != kEveryCommand) {
            used_.push_back({&spec, name});
        }
        fail(spec.apply(result_.options, name, value));
    }

    // Holds the rules that need the whole command line. A missing command is reported first, since
    // the later tests depend on which command was given.
    void check() {
        const Options& o = result_.options;
        if (!commandSeen_) {
            fail("no command given");
            return;
        }
        for (const auto& [spec, name] : used_) {
            // For "info -f a.pcx" the sets do not overlap, giving "option -f belongs to convert,
            // not info".
            if ((spec->commands & only(o.command)) == 0) {
                fail("option " + name + " belongs to " + commandsOf(spec->commands) + ", not " +
                     commandName(o.command));
                return;
            }
        }
        if (o.files.empty()) {
            fail("no input files given");
        } else if (o.command == Command::Convert && !o.hasOutputDir) {
            // Without a folder the two words are input and output, in that order; with -o every
            // word is an input and none of these tests apply.
            if (o.files.size() != 2) {
                fail("convert takes IN.pcx OUT.png, or -o OUTDIR and input files");
            } else if (o.files[1].empty()) {
                fail("the output file name is empty");
            } else if (endsWithPcx(o.files[1])) {
                // "convert a.pcx b.pcx" reads like a list of inputs, yet b.pcx would be taken as
                // the file to write, so it is refused here.
                fail("output '" + o.files[1] + "' looks like a PCX file; to convert several files use -o OUTDIR");
            }
        }
    }

    std::string program_;
    std::vector<std::string> copies_;
    // Owns nothing: the entries point into program_ and copies_, which must live as long as getopt
    // uses them.
    std::vector<char*> argv_;
    // The leading :: picks getopt's struct, because inside this class `option` is the method.
    std::vector<::option> longOptions_;
    std::string shortOptions_;
    bool commandSeen_ = false;
    bool help_ = false;
    bool version_ = false;
    std::vector<std::pair<const OptionSpec*, std::string>> used_;  // command-specific options given
    ParsedCommandLine result_;
};

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) { return Parser(args).run(); }
// Only the pixel limit is filled in from its constant; the other defaults and ranges, such as
// level 2 and 1 to 9, are plain text to be kept in step with the code.
std::string usageText() {
    return "Usage:\n"
           "  tarnpcx info [--json] FILE...\n"
           "  tarnpcx convert [--force] [--recover] [--max-pixels N] [-j N] [--level N]\n"
           "                  IN.pcx OUT.png\n"
           "  tarnpcx convert [--force] [--recover] [--max-pixels N] [-j N] [--level N]\n"
           "                  [-q] -o OUTDIR FILE...\n"
           "  tarnpcx --help | --version\n"
           "\n"
           "Inspects PCX (PC Paintbrush) images and converts them to PNG, reading them\n"
           "through the tarnpcxrd70 reader module.\n"
           "\n"
           "Commands:\n"
           "  info        whether each file is recognised, and the attributes the reader\n"
           "              reports: size, bits per sample, samples per pixel, photometric\n"
           "              interpretation, compression, palette kind, strip byte count\n"
           "  convert     write PNG: monochrome as 1-bit greyscale, indexed images with\n"
           "              their palette, 24-bit as RGB\n"
           "\n"
           "Options:\n"
           "  --json              info: one JSON object per file, one per line\n"
           "  -o, --output-dir D  convert: write D/NAME.png for each input NAME.pcx\n"
           "                      (D is created when missing)\n"
           "  -f, --force         convert: replace output files that exist\n"
           "  -j, --jobs N        convert: threads to use (default: one per core); files\n"
           "                      are converted N at a time, and threads to spare\n"
           "                      compress bands of each file's rows\n"
           "  --level N           convert: PNG compression from 1 (fastest) to 9\n"
           "                      (smallest); default 2\n"
           "  -q, --quiet         convert: list failures only\n"
           "  --recover           convert: write what a damaged file holds (the rows\n"
           "                      its data lacks are colour 0); it still counts as failed\n"
           "  --max-pixels N      convert: refuse images of more than N pixels\n"
           "                      (default " + std::to_string(kDefaultMaxPixels) + "; 0: no limit)\n"
           "  --module PATH       the reader module to load\n"
           "  -h, --help          this text\n"
           "  -V, --version       the tool's version\n"
           "\n"
           "The module is the first that exists of: --module PATH; $TARNPCX_MODULE;\n"
           "tarnpcxrd70 beside the tool; the installed module relative to the tool;\n"
           "the module of the build tree the tool was built in; the installed module.\n"
           "\n"
           "A file whose data ends before its last scan line, or whose header cannot\n"
           "hold its width, is damaged: it fails, naming where its data ends.\n"
           "\n"
           "Output goes to a temporary file beside the target and is renamed into place\n"
           "only when complete; a failed file leaves nothing behind and the others go on.\n"
           "A progress bar is shown when standard error is a terminal.\n"
           "\n"
           "Exit status: 0 when every file succeeded, 1 when any failed, 2 for a usage\n"
           "error.\n";
}

}  // namespace tarnpcx
