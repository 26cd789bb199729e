#include "CommandLine.h"

#include <cstdlib>

#include "BandDeflate.h"

namespace tarnpcx {

namespace {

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

bool parseJobs(const std::string& text, unsigned& jobs) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 4) {
        return false;
    }
    jobs = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
    return jobs > 0;
}

// Which command an option belongs to, for the error when it is misplaced.
struct OptionUse {
    bool infoOnly = false;
    bool convertOnly = false;
};

class Parser {
public:
    explicit Parser(const std::vector<std::string>& args) : args_(args) {}

    ParsedCommandLine run() {
        bool commandSeen = false;
        bool optionsEnded = false;
        for (index_ = 0; index_ < args_.size() && result_.error.empty(); ++index_) {
            const std::string& arg = args_[index_];
            if (!optionsEnded && arg == "--") {
                optionsEnded = true;
            } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
                option(arg);
            } else if (!commandSeen) {
                commandSeen = true;
                command(arg);
            } else {
                result_.options.files.push_back(arg);
            }
        }
        if (result_.error.empty() && !helpOrVersion_) {
            check(commandSeen);
        }
        return result_;
    }

private:
    void fail(const std::string& message) {
        if (result_.error.empty()) {
            result_.error = message;
        }
    }

    void command(const std::string& name) {
        if (name == "info") {
            result_.options.command = Command::Info;
        } else if (name == "convert") {
            result_.options.command = Command::Convert;
        } else if (name == "help") {
            result_.options.command = Command::Help;
            helpOrVersion_ = true;
        } else {
            fail("unknown command '" + name + "'");
        }
    }

    // The option's value: after '=' in --name=value, else the next argument.
    bool value(const std::string& name, const std::string* inlineValue, std::string& out) {
        if (inlineValue != nullptr) {
            out = *inlineValue;
            return true;
        }
        if (index_ + 1 >= args_.size()) {
            fail("option " + name + " needs a value");
            return false;
        }
        out = args_[++index_];
        return true;
    }

    void option(const std::string& arg) {
        std::string name = arg;
        std::string attached;
        bool hasAttached = false;
        if (arg.compare(0, 2, "--") == 0) {
            const std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                attached = arg.substr(eq + 1);
                hasAttached = true;
            }
        } else if (arg.size() > 2) {
            // -j4, -oDIR
            name = arg.substr(0, 2);
            attached = arg.substr(2);
            hasAttached = true;
        }
        const std::string* inlineValue = hasAttached ? &attached : nullptr;
        Options& o = result_.options;
        std::string text;
        if (name == "-h" || name == "--help") {
            o.command = Command::Help;
            helpOrVersion_ = true;
        } else if (name == "-V" || name == "--version") {
            if (!helpOrVersion_) {
                o.command = Command::Version;
            }
            helpOrVersion_ = true;
        } else if (name == "--json") {
            o.json = true;
            use_.infoOnly = true;
        } else if (name == "-f" || name == "--force") {
            o.force = true;
            use_.convertOnly = true;
        } else if (name == "-q" || name == "--quiet") {
            o.quiet = true;
            use_.convertOnly = true;
        } else if (name == "-o" || name == "--output-dir") {
            if (value(name, inlineValue, text)) {
                o.outputDir = text;
                o.hasOutputDir = true;
                use_.convertOnly = true;
            }
            return;
        } else if (name == "-j" || name == "--jobs") {
            if (value(name, inlineValue, text) && !parseJobs(text, o.jobs)) {
                fail("option " + name + " needs a whole number from 1 to 9999, not '" + text + "'");
            }
            use_.convertOnly = true;
            return;
        } else if (name == "--level") {
            if (value(name, inlineValue, text) &&
                (text.size() != 1 || text[0] < '0' + kMinLevel || text[0] > '0' + kMaxLevel)) {
                fail("option --level needs a whole number from " + std::to_string(kMinLevel) + " to " +
                     std::to_string(kMaxLevel) + ", not '" + text + "'");
            } else if (!text.empty()) {
                o.level = text[0] - '0';
            }
            use_.convertOnly = true;
            return;
        } else if (name == "--module") {
            if (value(name, inlineValue, text)) {
                o.modulePath = text;
            }
            return;
        } else {
            fail("unknown option '" + arg + "'");
            return;
        }
        if (hasAttached) {
            fail("option " + name + " takes no value");
        }
    }

    void check(bool commandSeen) {
        const Options& o = result_.options;
        if (!commandSeen) {
            fail("no command given");
            return;
        }
        if (o.command == Command::Info && use_.convertOnly) {
            fail("options -o, -f, -j, -q and --level belong to convert, not info");
        } else if (o.command == Command::Convert && use_.infoOnly) {
            fail("option --json belongs to info, not convert");
        } else if (o.files.empty()) {
            fail("no input files given");
        } else if (o.command == Command::Convert && !o.hasOutputDir) {
            if (o.files.size() != 2) {
                fail("convert takes IN.pcx OUT.png, or -o OUTDIR and input files");
            } else if (endsWithPcx(o.files[1])) {
                fail("output '" + o.files[1] + "' looks like a PCX file; to convert several files use -o OUTDIR");
            }
        }
    }

    const std::vector<std::string>& args_;
    std::size_t index_ = 0;
    bool helpOrVersion_ = false;
    OptionUse use_;
    ParsedCommandLine result_;
};

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) { return Parser(args).run(); }

std::string usageText() {
    return "Usage:\n"
           "  tarnpcx info [--json] FILE...\n"
           "  tarnpcx convert [--force] [-j N] [--level N] IN.pcx OUT.png\n"
           "  tarnpcx convert [--force] [-j N] [--level N] [-q] -o OUTDIR FILE...\n"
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
           "  --module PATH       the reader module to load\n"
           "  -h, --help          this text\n"
           "  -V, --version       the tool's version\n"
           "\n"
           "The module is the first that exists of: --module PATH; $TARNPCX_MODULE;\n"
           "tarnpcxrd70 beside the tool; the installed module relative to the tool;\n"
           "the module of the build tree the tool was built in; the installed module.\n"
           "\n"
           "Output goes to a temporary file beside the target and is renamed into place\n"
           "only when complete; a failed file leaves nothing behind and the others go on.\n"
           "A progress bar is shown when standard error is a terminal.\n"
           "\n"
           "Exit status: 0 when every file succeeded, 1 when any failed, 2 for a usage\n"
           "error.\n";
}

}  // namespace tarnpcx
