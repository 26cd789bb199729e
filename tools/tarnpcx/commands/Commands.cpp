// The commands as main runs them: each walks its inputs, reports through
// the failure table and answers the exit status.

#include "commands/Commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "commands/BatchConvert.h"
#include "commands/CheckReport.h"
#include "commands/Failure.h"
#include "commands/InfoReport.h"
#include "commands/PackDcx.h"
#include "commands/PictureToPcx.h"
#include "input/Pictures.h"
#include "output/Console.h"
#include "output/OutputTarget.h"
#include "platform/Files.h"
#include "platform/Signals.h"
#include "text/Text.h"
#include "work/Interruption.h"
#include "work/ThreadBudget.h"

namespace tarnpcx {

namespace {

void tell(const Failure& failure, const std::string& input = "") {
    writeError(failureLine(failure, input) + "\n");
}

FailureKind openFailure(OpenOutcome outcome) {
    switch (outcome) {
        case OpenOutcome::Unreadable: return FailureKind::Unreadable;
        case OpenOutcome::NotRecognised: return FailureKind::NotRecognised;
        case OpenOutcome::Refused:
        case OpenOutcome::Opened: break;
    }
    return FailureKind::Refused;
}

// Every picture of one input: the input itself, or each page of a DCX
// container. False when any failed to open.
bool infoOfInput(TarnFileAnalyzer& analyzer, const Options& options, const std::string& name, bool& first) {
    const std::string shown = displayName(name);
    auto report = [&](OpenOutcome outcome, const ImageSource& image, const InfoContext& context) {
        writeOut(options.json ? infoJson(shown, outcome, image, context)
                              : (first ? "" : "\n") + infoText(shown, outcome, image, context));
        first = false;
        if (outcome != OpenOutcome::Opened) {
            tell({openFailure(outcome), image.error(), "", context.page}, shown);
        }
        return outcome == OpenOutcome::Opened;
    };
    InputFile input;
    const InputPictures listed = listPictures(input, name);
    if (listed.problem != InputPictures::Problem::None) {
        ImageSource nothing;
        nothing.failWithoutInput(listed.error);
        return report(listed.problem == InputPictures::Problem::Unreadable ? OpenOutcome::Unreadable
                                                                           : OpenOutcome::NotRecognised,
                      nothing, {});
    }
    const auto pages = listed.container ? static_cast<int32_t>(listed.pictures.size()) : 0;
    if (listed.container && !options.json) {
        writeOut((first ? "" : "\n") + containerText(shown, pages));
        first = false;
    }
    bool allOpened = true;
    for (const Picture& picture : listed.pictures) {
        ImageSource image;
        const OpenOutcome outcome = image.open(analyzer, input, picture.offset, picture.length, options.palette);
        allOpened = report(outcome, image, {picture.page, pages, options.showPalette}) && allOpened;
    }
    return allOpened;
}

// The analyzer info and check share; null after saying why.
std::unique_ptr<TarnFileAnalyzer, TarnReleaser> makeAnalyzer(TarnNewAnalyzerFn newAnalyzer) {
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(newAnalyzer());
    if (analyzer == nullptr) {
        tell({FailureKind::NoAnalyzer});
    }
    return analyzer;
}

// The colour plan the PCX options make; false after saying why it cannot be made.
bool colorPlanOf(const Options& options, ColorPlan& plan) {
    plan.kind = options.pcxKind;
    plan.background = options.background;
    if (options.standardPalette) {
        plan.table = standardPalette();
    } else if (!options.paletteFile.empty()) {
        std::string error;
        std::vector<Rgb> table = readPaletteFile(options.paletteFile, error);
        if (table.empty()) {
            tell({FailureKind::PaletteFileUnusable, error.empty() ? "holds no pixels" : error, options.paletteFile});
            return false;
        }
        plan.table = std::move(table);
    }
    return true;
}

// pack converts one file at a time: all of the run's threads are its.
unsigned threadsOf(const Options& options) { return options.jobs != 0 ? options.jobs : processorCount(); }

}  // namespace

int finishRun(int status) {
    writeOut("");  // flushes what is left, keeping any error
    const int error = outputError();
    if (error == EPIPE) {
        requestStop(platform::kBrokenPipeSignal);
        endAsInterrupted();
    }
    if (error != 0) {
        tell({FailureKind::StandardOutputFailed, std::strerror(error)});
        return exitStatus(FailureKind::StandardOutputFailed);
    }
    return status;
}

namespace {

// info and check: each input in turn with one analyzer, until standard
// output fails (nobody gets the rest). `inspect` answers whether the input
// was all right.
template <class Inspect>
int inspectEach(const Options& options, TarnNewAnalyzerFn newAnalyzer, Inspect&& inspect) {
    const auto analyzer = makeAnalyzer(newAnalyzer);
    if (analyzer == nullptr) {
        return exitStatus(FailureKind::NoAnalyzer);
    }
    int status = kExitSuccess;
    bool first = true;
    for (const std::string& name : options.files) {
        if (!inspect(*analyzer, name, first)) {
            status = kExitFailure;
        }
        if (outputError() != 0) {
            break;
        }
    }
    return finishRun(status);
}

}  // namespace

int runInfo(const Options& options, TarnNewAnalyzerFn newAnalyzer) {
    return inspectEach(options, newAnalyzer, [&](TarnFileAnalyzer& analyzer, const std::string& name, bool& first) {
        return infoOfInput(analyzer, options, name, first);
    });
}

int runCheck(const Options& options, TarnNewAnalyzerFn newAnalyzer) {
    return inspectEach(options, newAnalyzer, [&](TarnFileAnalyzer& analyzer, const std::string& name, bool& first) {
        bool clean = true;
        for (const CheckResult& result : checkInput(analyzer, name)) {
            if (options.json) {
                // -q keeps only the pictures with problems, in JSON too.
                if (!options.quiet || !result.clean()) {
                    writeOut(checkJson(result));
                }
            } else if (options.quiet) {
                writeOut(checkProblems(result));
            } else {
                writeOut((first ? "" : "\n") + checkText(result));
            }
            first = false;
            clean = clean && result.clean();
        }
        return clean;
    });
}

int runPack(const Options& options, TarnNewAnalyzerFn newAnalyzer) {
    catchInterruptions();
    PackRequest request;
    request.output = options.files[0];
    request.pages.assign(options.files.begin() + 1, options.files.end());
    request.replace = options.force;
    request.palette = options.palette;
    request.maxPixels = options.maxPixels;
    request.threads = threadsOf(options);
    if (!colorPlanOf(options, request.pcx)) {
        return finishRun(kExitFailure);
    }
    const auto analyzer = makeAnalyzer(newAnalyzer);
    if (analyzer == nullptr) {
        return exitStatus(FailureKind::NoAnalyzer);
    }
    const auto failures = packDcx(*analyzer, request);
    for (const auto& [input, failure] : failures) {
        tell(failure, input);
    }
    if (interruptionRequested()) {
        tell({FailureKind::RunInterrupted});
        endAsInterrupted();
    }
    if (failures.empty() && !options.quiet) {
        writeOut(plural(static_cast<int64_t>(request.pages.size()), "input", "inputs") + " -> " +
                 escapedName(outputLabel(request.output)) + "\n");
    }
    return finishRun(failures.empty() ? kExitSuccess : kExitFailure);
}

int runConvert(const Options& options, TarnNewAnalyzerFn newAnalyzer) {
    // Refused before any input is read, as gzip does.
    if (!options.hasOutputDir && outputIsTerminal(options.files[1])) {
        tell({FailureKind::OutputIsTerminal});
        return exitStatus(FailureKind::OutputIsTerminal);
    }
    catchInterruptions();
    Conversion base;
    if (!colorPlanOf(options, base.pcx)) {
        return finishRun(kExitFailure);
    }
    base.replace = options.force;
    base.format = options.format;
    base.formatGiven = options.formatGiven;
    base.palette = options.palette;
    base.page = options.page;
    base.recover = options.recover;
    base.maxPixels = options.maxPixels;
    std::vector<PlannedConversion> plan;
    if (options.hasOutputDir) {
        std::string why;
        if (!platform::makeFolders(options.outputDir, why)) {
            tell({FailureKind::FolderNotMade, why, options.outputDir});
            return exitStatus(FailureKind::FolderNotMade);
        }
        plan = planConversions(options.files, options.outputDir, base);
    } else {
        base.input = options.files[0];
        base.output = options.files[1];
        plan.push_back({base, std::nullopt});
    }
    BatchSettings settings;
    settings.jobs = options.jobs;
    settings.quiet = options.quiet;
    if (options.level != 0) settings.level = options.level;
    const std::size_t failed = runBatch(newAnalyzer, plan, settings);
    if (interruptionRequested()) {
        if (outputError() != EPIPE) {  // a broken pipe ends quietly, as by SIGPIPE
            tell({FailureKind::RunInterrupted});
        }
        endAsInterrupted();
    }
    if (failed > 0 && plan.size() > 1) {
        writeError("tarnpcx: " + std::to_string(failed) + " of " + std::to_string(plan.size()) + " files failed\n");
    }
    return finishRun(failed == 0 ? kExitSuccess : kExitFailure);
}

}  // namespace tarnpcx
