// tarnpcx: inspects PCX files and converts them to PNG through the reader
// module, loaded at run time as any host loads it.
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
#include "ImageSource.h"
#include "InfoReport.h"
#include "ModuleLoader.h"
#include "ModuleLocator.h"
#include "Interruption.h"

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

int runInfo(const tarnpcx::Options& options, TarnNewAnalyzerFn newAnalyzer) {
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
        const std::string report = options.json ? tarnpcx::infoJson(path, outcome, image)
                                                : (first ? "" : "\n") + tarnpcx::infoText(path, outcome, image);
        std::fputs(report.c_str(), stdout);
        std::fflush(stdout);
        first = false;
        if (outcome != tarnpcx::OpenOutcome::Opened) {
            std::fprintf(stderr, "tarnpcx: %s: %s\n", path.c_str(), image.error().c_str());
            status = kSomeFailed;
        }
    }
    return status;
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
        plan.push_back({{options.files[0], options.files[1], options.force, {}}, ""});
    }
    tarnpcx::BatchSettings settings;
    const unsigned cores = std::thread::hardware_concurrency();
    settings.jobs = options.jobs != 0 ? options.jobs : (cores == 0 ? 1 : cores);
    settings.quiet = options.quiet;
    if (options.level != 0) settings.level = options.level;
    const std::size_t failed = tarnpcx::runBatch(newAnalyzer, plan, settings);
    if (tarnpcx::interruptionRequested()) {
        std::fprintf(stderr, "tarnpcx: interrupted; unfinished output removed\n");
        tarnpcx::endAsInterrupted();
    }
    if (failed > 0 && plan.size() > 1) {
        std::fprintf(stderr, "tarnpcx: %zu of %zu files failed\n", failed, plan.size());
    }
    return failed == 0 ? kAllSucceeded : kSomeFailed;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const tarnpcx::ParsedCommandLine parsed = tarnpcx::parseCommandLine(args);
    if (!parsed.error.empty()) {
        return usageError(parsed.error);
    }
    const tarnpcx::Options& options = parsed.options;
    switch (options.command) {
        case tarnpcx::Command::Help:
            std::fputs(tarnpcx::usageText().c_str(), stdout);
            return kAllSucceeded;
        case tarnpcx::Command::Version:
            std::printf("tarnpcx %s\n", TARNPCX_TOOL_VERSION);
            return kAllSucceeded;
        case tarnpcx::Command::Info:
        case tarnpcx::Command::Convert:
            break;
    }
    hostkit::ModuleLoader loader;
    if (!loadModule(options, loader)) {
        return kSomeFailed;
    }
    if (options.command == tarnpcx::Command::Info) {
        return runInfo(options, loader.newAnalyzer());
    }
    tarnpcx::catchInterruptions();
    return runConvert(options, loader.newAnalyzer());
}
