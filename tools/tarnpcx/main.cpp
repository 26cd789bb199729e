// tarnpcx: inspects PCX files and converts them to PNG through the reader
// module, loaded at run time as any host loads it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <filesystem>

#include "BatchConvert.h"
#include "CommandLine.h"
#include "Console.h"
#include "ImageSource.h"
#include "InfoReport.h"
#include "ModuleLoader.h"
#include "ModuleLocator.h"
#include "Interruption.h"

namespace {

// Exit statuses: 0 when everything worked, 1 when the module, a file or the output failed, 2 when
// the command line could not be parsed. Interrupted runs and broken pipes end through
// endAsInterrupted instead.
constexpr int kAllSucceeded = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsageError = 2;
constexpr const char* kReaderIdentity = "TARN Image File Reader";

int usageError(const std::string& message) {
    std::fprintf(stderr, "tarnpcx: %s\nTry 'tarnpcx --help'.\n", message.c_str());
    return kUsageError;
}

// Reports its own failure on standard error, so the caller only has to turn false into an exit
// status. It must succeed before newAnalyzer is taken from the loader.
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
    // The null test comes first because strcmp must not be given a null pointer. A library that
    // loads but names itself differently is refused before any analyzer is made from it.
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
    // Read only after the flush, since a write error may not show until buffered text goes out.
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

int runInfo(const tarnpcx::Options& options, TarnNewAnalyzerFn newAnalyzer) {
    // One analyzer serves every file. It is declared outside the loop so that it outlives each
    // ImageSource opened with it.
    std::unique_ptr<TarnFileAnalyzer> analyzer(newAnalyzer());
    if (analyzer == nullptr) {
        std::fprintf(stderr, "tarnpcx: the reader module could not make an analyzer\n");
        return kSomeFailed;
    }
    int status = kAllSucceeded;
    bool first = true;
    for (const std::string& path : options.files) {
        tarnpcx::ImageSource image;
        const tarnpcx::OpenOutcome outcome = image.open(*analyzer, path);
        // A file that fails to open still gets a report, besides its message on standard error.
        // Text reports are parted by a blank line put before all but the first, so three files
        // give two blank lines.
        const std::string report = options.json ? tarnpcx::infoJson(path, outcome, image)
                                                : (first ? "" : "\n") + tarnpcx::infoText(path, outcome, image);
        const bool written = tarnpcx::writeOut(report);
        first = false;
        if (outcome != tarnpcx::OpenOutcome::Opened) {
            std::fprintf(stderr, "tarnpcx: %s: %s\n", path.c_str(), image.error().c_str());
            status = kSomeFailed;
        }
        if (!written) {
            break;  // nobody gets the rest
        }
    }
    return finishOutput(status);
}

int runConvert(const tarnpcx::Options& options, TarnNewAnalyzerFn newAnalyzer) {
    std::vector<tarnpcx::PlannedConversion> plan;
    if (options.hasOutputDir) {
        std::error_code ec;
        std::filesystem::create_directories(options.outputDir, ec);
        if (ec) {
            std::fprintf(stderr, "tarnpcx: cannot create the folder %s: %s\n", options.outputDir.c_str(),
                         ec.message().c_str());
            return kSomeFailed;
        }
        plan = tarnpcx::planConversions(options.files, options.outputDir, options.force);
    } else {
        // Without an output folder, files[0] is the input and files[1] the output, so this branch
        // relies on the list holding at least two names.
        plan.push_back({{options.files[0], options.files[1], options.force}, ""});
    }
    // Both ways of planning leave these two options to be set here, before runBatch reads the
    // plan.
    for (tarnpcx::PlannedConversion& planned : plan) {
        planned.conversion.recover = options.recover;
        planned.conversion.maxPixels = options.maxPixels;
    }
    tarnpcx::BatchSettings settings;
    const unsigned cores = std::thread::hardware_concurrency();
    // A job count of 0 means none was chosen, and hardware_concurrency may itself answer 0 when it
    // cannot tell. On 8 cores, 0 jobs becomes 8, or 1 if the cores are unknown, while 3 stays 3.
    settings.jobs = options.jobs != 0 ? options.jobs : (cores == 0 ? 1 : cores);
    settings.quiet = options.quiet;
    if (options.level != 0) settings.level = options.level;
    const std::size_t failed = tarnpcx::runBatch(newAnalyzer, plan, settings);
    // Tested before the failure count, so that a stopped run ends as interrupted and not as a
    // batch with failed files.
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
    // Help and version are answered before the module is looked for, so they work without one.
    switch (options.command) {
        case tarnpcx::Command::Help:
            tarnpcx::writeOut(tarnpcx::usageText());
            return finishOutput(kAllSucceeded);
        case tarnpcx::Command::Version:
            tarnpcx::writeOut(std::string("tarnpcx ") + TARNPCX_TOOL_VERSION + "\n");
            return finishOutput(kAllSucceeded);
        case tarnpcx::Command::Info:
        case tarnpcx::Command::Convert:
            break;
    }
    // Lives in main until the run returns, because the analyzers run code from the module it
    // loaded.
    hostkit::ModuleLoader loader;
    if (!loadModule(options, loader)) {
        return kSomeFailed;
    }
    if (options.command == tarnpcx::Command::Info) {
        return runInfo(options, loader.newAnalyzer());
    }
    // Only convert catches interruptions, as it has unfinished output to remove. This comes before
    // the batch starts writing.
    tarnpcx::catchInterruptions();
    return runConvert(options, loader.newAnalyzer());
}
