// tarnpcx: inspects PCX files and converts them to PNG through the reader
// module, loaded at run time as any host loads it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <filesystem>

#include "commands/BatchConvert.h"
#include "commands/CheckReport.h"
#include "input/DcxDirectory.h"
#include "input/InputFile.h"
#include "cli/CommandLine.h"
#include "output/Console.h"
#include "image/ImageSource.h"
#include "commands/InfoReport.h"
#include "ModuleLoader.h"
#include "cli/ModuleLocator.h"
#include "work/Interruption.h"

namespace {

constexpr int kAllSucceeded = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsageError = 2;
constexpr const char* kReaderIdentity = "TARN Image File Reader";

int usageError(const std::string& message) {
    std::fprintf(stderr, "tarnpcx: %s\nTry 'tarnpcx --help'.\n", message.c_str());
    return kUsageError;
}

bool loadModule(const tarnpcx::Options& options, hostkit::ModuleLoader& loader) {
    const tarnpcx::ModuleLocation location = tarnpcx::locateModule(options.modulePath);
    if (location.path.empty()) {
        std::fprintf(stderr, "tarnpcx: %s\n", location.error.c_str());
        return false;
    }
    if (!loader.load(location.path)) {
        std::fprintf(stderr, "tarnpcx: %s\n", loader.error().c_str());
        return false;
    }
    const char* identity = loader.moduleIdentify()(1);
    if (identity == nullptr || std::strcmp(identity, kReaderIdentity) != 0) {
        std::fprintf(stderr, "tarnpcx: %s is not an image file reader module\n", location.path.c_str());
        return false;
    }
    return true;
}

// The exit status once standard output has been written: a failed write
// is an error of its own, and a broken pipe ends the tool as SIGPIPE would.
int finishOutput(int status) {
    tarnpcx::writeOut("");  // flushes what is left, keeping any error
    const int error = tarnpcx::outputError();
    if (error == EPIPE) {
        tarnpcx::requestStop(SIGPIPE);
        tarnpcx::endAsInterrupted();
    }
    if (error != 0) {
        std::fprintf(stderr, "tarnpcx: cannot write to standard output: %s\n", std::strerror(error));
        return kSomeFailed;
    }
    return status;
}

// Every picture of one input: the input itself, or each page of a DCX
// container. False when any failed to open.
bool infoOfInput(TarnFileAnalyzer& analyzer, const tarnpcx::Options& options, const std::string& name, bool& first) {
    const std::string shown = tarnpcx::displayName(name);
    auto report = [&](tarnpcx::OpenOutcome outcome, const tarnpcx::ImageSource& image,
                      const tarnpcx::InfoContext& context) {
        tarnpcx::writeOut(options.json ? tarnpcx::infoJson(shown, outcome, image, context)
                           : (first ? "" : "\n") + tarnpcx::infoText(shown, outcome, image, context));
        first = false;
        if (outcome != tarnpcx::OpenOutcome::Opened) {
            const std::string page = context.page != 0 ? "page " + std::to_string(context.page) + ": " : "";
            std::fprintf(stderr, "tarnpcx: %s: %s%s\n", shown.c_str(), page.c_str(), image.error().c_str());
        }
        return outcome == tarnpcx::OpenOutcome::Opened;
    };
    tarnpcx::InputFile input;
    const std::string unreadable = input.load(name);
    if (!unreadable.empty()) {
        tarnpcx::ImageSource nothing;
        nothing.failWithoutInput(unreadable);
        return report(tarnpcx::OpenOutcome::Unreadable, nothing, {});
    }
    uint8_t magic[tarnpcx::kDcxMagicBytes] = {};
    if (!tarnpcx::startsLikeDcx(magic, input.readAt(0, magic, sizeof magic))) {
        tarnpcx::ImageSource image;
        return report(image.open(analyzer, input, options.palette), image, {0, 0, options.showPalette});
    }
    const tarnpcx::DcxDirectory directory = tarnpcx::readDcxDirectory(input);
    if (!directory.error.empty()) {
        tarnpcx::ImageSource nothing;
        nothing.failWithoutInput(directory.error);
        return report(tarnpcx::OpenOutcome::NotRecognised, nothing, {});
    }
    const auto pages = static_cast<int32_t>(directory.pages.size());
    if (!options.json) {
        tarnpcx::writeOut((first ? "" : "\n") + tarnpcx::containerText(shown, pages));
        first = false;
    }
    bool allOpened = true;
    for (int32_t page = 1; page <= pages; ++page) {
        const tarnpcx::DcxPage& range = directory.pages[static_cast<std::size_t>(page - 1)];
        tarnpcx::ImageSource image;
        const tarnpcx::OpenOutcome outcome = image.open(analyzer, input, range.offset, range.length, options.palette);
        allOpened = report(outcome, image, {page, pages, options.showPalette}) && allOpened;
    }
    return allOpened;
}

// The analyzer info and check share; null after saying why.
std::unique_ptr<TarnFileAnalyzer, TarnReleaser> makeAnalyzer(TarnNewAnalyzerFn newAnalyzer) {
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(newAnalyzer());
    if (analyzer == nullptr) {
        std::fprintf(stderr, "tarnpcx: the reader module could not make an analyzer\n");
    }
    return analyzer;
}

int runInfo(const tarnpcx::Options& options, TarnNewAnalyzerFn newAnalyzer) {
    const auto analyzer = makeAnalyzer(newAnalyzer);
    if (analyzer == nullptr) {
        return kSomeFailed;
    }
    int status = kAllSucceeded;
    bool first = true;
    for (const std::string& name : options.files) {
        if (!infoOfInput(*analyzer, options, name, first)) {
            status = kSomeFailed;
        }
        if (tarnpcx::outputError() != 0) {
            break;  // nobody gets the rest
        }
    }
    return finishOutput(status);
}

int runCheck(const tarnpcx::Options& options, TarnNewAnalyzerFn newAnalyzer) {
    const auto analyzer = makeAnalyzer(newAnalyzer);
    if (analyzer == nullptr) {
        return kSomeFailed;
    }
    int status = kAllSucceeded;
    bool first = true;
    for (const std::string& name : options.files) {
        for (const tarnpcx::CheckResult& result : tarnpcx::checkInput(*analyzer, name)) {
            if (options.json) {
                tarnpcx::writeOut(tarnpcx::checkJson(result));
            } else if (options.quiet) {
                tarnpcx::writeOut(tarnpcx::checkProblems(result));
            } else {
                tarnpcx::writeOut((first ? "" : "\n") + tarnpcx::checkText(result));
            }
            first = false;
            status = result.clean() ? status : kSomeFailed;
        }
        if (tarnpcx::outputError() != 0) {
            break;  // nobody gets the rest
        }
    }
    return finishOutput(status);
}

int runConvert(const tarnpcx::Options& options, TarnNewAnalyzerFn newAnalyzer) {
    tarnpcx::Conversion base;
    base.replace = options.force;
    base.format = options.format;
    base.palette = options.palette;
    base.page = options.page;
    base.recover = options.recover;
    base.maxPixels = options.maxPixels;
    std::vector<tarnpcx::PlannedConversion> plan;
    if (options.hasOutputDir) {
        std::error_code ec;
        std::filesystem::create_directories(options.outputDir, ec);
        if (ec) {
            std::fprintf(stderr, "tarnpcx: cannot create the folder %s: %s\n", options.outputDir.c_str(),
                         ec.message().c_str());
            return kSomeFailed;
        }
        plan = tarnpcx::planConversions(options.files, options.outputDir, base);
    } else {
        base.input = options.files[0];
        base.output = options.files[1];
        plan.push_back({base, ""});
    }
    tarnpcx::BatchSettings settings;
    settings.jobs = options.jobs;
    settings.quiet = options.quiet;
    if (options.level != 0) settings.level = options.level;
    const std::size_t failed = tarnpcx::runBatch(newAnalyzer, plan, settings);
    if (tarnpcx::interruptionRequested()) {
        if (tarnpcx::outputError() != EPIPE) {  // a broken pipe ends quietly, as by SIGPIPE
            std::fprintf(stderr, "tarnpcx: interrupted; unfinished output removed\n");
        }
        tarnpcx::endAsInterrupted();
    }
    if (failed > 0 && plan.size() > 1) {
        std::fprintf(stderr, "tarnpcx: %zu of %zu files failed\n", failed, plan.size());
    }
    return finishOutput(failed == 0 ? kAllSucceeded : kSomeFailed);
}

}  // namespace

int main(int argc, char** argv) {
    // Failed writes are errors the tool reports after removing unfinished
    // output, instead of signals that would end it at once.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const tarnpcx::ParsedCommandLine parsed = tarnpcx::parseCommandLine(args);
    if (!parsed.error.empty()) {
        return usageError(parsed.error);
    }
    const tarnpcx::Options& options = parsed.options;
    switch (options.command) {
        case tarnpcx::Command::Help:
            tarnpcx::writeOut(tarnpcx::usageText());
            return finishOutput(kAllSucceeded);
        case tarnpcx::Command::Version:
            tarnpcx::writeOut(std::string("tarnpcx ") + TARNPCX_TOOL_VERSION + "\n");
            return finishOutput(kAllSucceeded);
        case tarnpcx::Command::Info:
        case tarnpcx::Command::Convert:
        case tarnpcx::Command::Check:
            break;
    }
    hostkit::ModuleLoader loader;
    if (!loadModule(options, loader)) {
        return kSomeFailed;
    }
    if (options.command == tarnpcx::Command::Info) {
        return runInfo(options, loader.newAnalyzer());
    }
    if (options.command == tarnpcx::Command::Check) {
        return runCheck(options, loader.newAnalyzer());
    }
    tarnpcx::catchInterruptions();
    return runConvert(options, loader.newAnalyzer());
}
