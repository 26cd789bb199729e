// tarnpcx: inspects PCX files and converts them through the reader module,
// loaded at run time as any host loads it. This file only reads the command
// line, finds the module and hands over to the command.

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "ModuleLoader.h"
#include "cli/CommandLine.h"
#include "cli/InputPatterns.h"
#include "cli/ModuleLocator.h"
#include "commands/Commands.h"
#include "commands/Failure.h"
#include "output/console/Console.h"
#include "platform/Process.h"
#include "platform/Signals.h"
#include "text/Text.h"

namespace {

constexpr const char* kReaderIdentity = "TARN Image File Reader";

// Says what failed, as every failure is said; its exit status.
int tell(const tarnpcx::Failure& failure) {
    tarnpcx::writeError(tarnpcx::failureReport(failure));
    return tarnpcx::exitStatus(failure.kind);
}

// False after saying why.
bool loadModule(const tarnpcx::Options& options, hostkit::ModuleLoader& loader) {
    const tarnpcx::ModuleLocation location = tarnpcx::locateModule(options.modulePath);
    if (location.path.empty()) {
        return tell({tarnpcx::FailureKind::ModuleNotFound, location.error}) == tarnpcx::kExitSuccess;
    }
    if (!loader.load(location.path)) {
        return tell({tarnpcx::FailureKind::ModuleNotFound, loader.error()}) == tarnpcx::kExitSuccess;
    }
    const char* identity = loader.moduleIdentify()(1);
    if (identity == nullptr || std::strcmp(identity, kReaderIdentity) != 0) {
        return tell({tarnpcx::FailureKind::NotAReaderModule, "", location.path}) == tarnpcx::kExitSuccess;
    }
    return true;
}

int run(int argc, char** argv) {
    std::vector<std::string> args = tarnpcx::platform::commandLineArguments(argc, argv);
    for (std::string& arg : args) {
        if (arg == "--") break;
        if (tarnpcx::platform::asksForHelp(arg)) arg = "--help";
    }
    tarnpcx::ParsedCommandLine parsed = tarnpcx::parseCommandLine(args);
    if (!parsed.error.empty()) {
        return tell({tarnpcx::FailureKind::Usage, parsed.error});
    }
    tarnpcx::Options& options = parsed.options;
    switch (options.command) {
        case tarnpcx::Command::Help:
            tarnpcx::writeOut(tarnpcx::usageText());
            return tarnpcx::finishRun(tarnpcx::kExitSuccess);
        case tarnpcx::Command::Version:
            tarnpcx::writeOut(std::string("tarnpcx ") + TARNPCX_TOOL_VERSION + "\n");
            return tarnpcx::finishRun(tarnpcx::kExitSuccess);
        case tarnpcx::Command::Info:
        case tarnpcx::Command::Convert:
        case tarnpcx::Command::Check:
        case tarnpcx::Command::Pack:
            break;
    }
    const std::string unmatched = tarnpcx::expandInputPatterns(options);
    if (!unmatched.empty()) {
        return tell({tarnpcx::FailureKind::NoInputMatched, unmatched});
    }
    hostkit::ModuleLoader loader;
    if (!loadModule(options, loader)) {
        return tarnpcx::kExitFailure;
    }
    switch (options.command) {
        case tarnpcx::Command::Info: return tarnpcx::runInfo(options, loader.newAnalyzer());
        case tarnpcx::Command::Check: return tarnpcx::runCheck(options, loader.newAnalyzer());
        case tarnpcx::Command::Pack: return tarnpcx::runPack(options, loader.newAnalyzer());
        default: return tarnpcx::runConvert(options, loader.newAnalyzer());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Failed writes are errors the tool reports after removing unfinished
    // output, instead of signals that would end it at once.
    tarnpcx::platform::prepareProcess();
    // What the system or the library throws ends the run in one line, the
    // unfinished outputs removed as the stack unwinds.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        return tell({tarnpcx::FailureKind::OutOfMemory});
    } catch (const std::exception& error) {
        return tell({tarnpcx::FailureKind::Unexpected, error.what()});
    } catch (...) {
        return tell({tarnpcx::FailureKind::UnexpectedUnknown});
    }
}
