// The commands as main runs them: each walks its inputs, reports through
// the failure table and answers the exit status.

#include "commands/Commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "commands/BatchConvert.h"
#include "commands/CheckReport.h"
#include "commands/Failure.h"
#include "commands/InfoReport.h"
#include "commands/PackDcx.h"
#include "commands/PictureToPcx.h"
#include "input/Pictures.h"
#include "output/console/Console.h"
#include "output/file/OutputTarget.h"
#include "platform/Files.h"
#include "platform/Signals.h"
#include "text/Text.h"
#include "work/Interruption.h"
#include "work/ThreadBudget.h"
#include "work/WorkerPool.h"

namespace tarnpcx {

namespace {

void tell(const Failure& failure, const std::string& input = "") {
    writeError(failureLine(failure, input) + "\n");
}

// Opened shares the fallback with Refused, but infoOfInput asks only about outcomes other than
// Opened.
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
    // Writes the report even for a picture that did not open, then the failure line. JSON objects
    // get no blank line between them; text blocks do, except before the first.
    auto report = [&](OpenOutcome outcome, const ImageSource& image, const InfoContext& context) {
        writeOut(options.json ? infoJson(shown, outcome, image, context)
                              : (first ? "" : "\n") + infoText(shown, outcome, image, context));
        // first belongs to the whole run, not to this input, so the blank line also separates the
        // blocks of different files.
        first = false;
        if (outcome != OpenOutcome::Opened) {
            tell({openFailure(outcome), image.error(), "", context.page}, shown);
        }
        return outcome == OpenOutcome::Opened;
    };
    InputFile input;
    const InputPictures listed = listPictures(input, name);
    if (listed.problem != InputPictures::Problem::None) {
        // The report takes its error text from an ImageSource, so an input that never got as far
        // as a picture is given an empty one that carries only the message.
        ImageSource nothing;
        nothing.failWithoutInput(listed.error);
        return report(listed.problem == InputPictures::Problem::Unreadable ? OpenOutcome::Unreadable
                                                                           : OpenOutcome::NotRecognised,
                      nothing, {});
    }
    // 0 marks a plain file. A container with a single page still passes 1.
    const auto pages = listed.container ? static_cast<int32_t>(listed.pictures.size()) : 0;
    if (listed.container && !options.json) {
        writeOut((first ? "" : "\n") + containerText(shown, pages));
        first = false;
    }
    bool allOpened = true;
    for (const Picture& picture : listed.pictures) {
        ImageSource image;
        const OpenOutcome outcome = image.open(analyzer, input, picture.offset, picture.length, options.palette);
        // report stands on the left so that it runs for every page. With the operands swapped, the
        // first failure would silence the pages after it.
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
            tell({FailureKind::PaletteFileUnusable, error.empty() ? "it holds no pixels" : error, options.paletteFile});
            return false;
        }
        plan.table = std::move(table);
    }
    return true;
}

// pack converts one file at a time: all of the run's threads are its.
unsigned threadsOf(const Options& options) { return runThreads(options.jobs); }

}  // namespace

int finishRun(int status) {
    writeOut("");  // flushes what is left, keeping any error
    const int error = outputError();
    if (error == EPIPE) {
        requestStop(platform::kBrokenPipeSignal);
        endAsInterrupted();
    }
    if (error != 0) {
        tell({FailureKind::StandardOutputFailed, platform::errorText(error)});
        return exitStatus(FailureKind::StandardOutputFailed);
    }
    return status;
}

namespace {

// How a run that a stop may have reached ends; the one rule for convert
// and pack. A stop that kept an output from being finished ends the run as
// the signal would have, saying that the unfinished output was removed (the
// outputs finished before it stay, and are listed). A stop that came once
// every output was in place changes nothing: the run ends with the status
// it has, and says that nothing was removed. An output cut short on a
// stream (`unfinishedStream`, standard output or a FIFO) cannot be removed,
// and the words say so instead.
int finishStoppableRun(bool cutShort, int status, const std::string& unfinishedStream = "") {
    if (interruptionRequested()) {
        const bool quietly = outputError() == EPIPE;  // as by SIGPIPE
        if (cutShort) {
            if (!quietly) {
                tell(unfinishedStream.empty() ? Failure{FailureKind::RunInterrupted}
                                              : Failure{FailureKind::StreamInterrupted, "", unfinishedStream});
            }
            endAsInterrupted();
        }
        if (!quietly) {
            tell({FailureKind::InterruptedWhenDone});
        }
    }
    return finishRun(status);
}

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
        // One bad input fails the run but does not stop it, and a later good input does not reset
        // the status.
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
        // All pictures of an input are checked before the first of them is written.
        for (const CheckResult& result : checkInput(analyzer, name)) {
            if (options.json) {
                // -q keeps only the pictures with problems, in JSON too.
                if (!options.quiet || !result.clean()) {
                    writeOut(checkJson(result));
                }
            } else if (options.quiet) {
                // Writes nothing for a clean picture, so a quiet text run over clean files prints
                // nothing and the exit status alone gives the answer.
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
    // Each option must serve some page: a picture written as PCX, or a PCX page copied.
    Tasks tasks = 0;
    for (auto page = options.files.begin() + 1; page != options.files.end(); ++page) {
        const InputSurvey survey = surveyInput(*page);
        tasks |= survey.lookedInto ? taskBit(packTask(survey.picture ? InputKind::Picture : InputKind::Pcx))
                                   : tasksOf(Command::Pack);
    }
    const std::string refusal = optionServingNone(options.given, tasks);
    if (!refusal.empty()) {
        tell({FailureKind::OptionServesNone, refusal});
        return exitStatus(FailureKind::OptionServesNone);
    }
    if (outputIsTerminal(options.files[0])) {
        tell({FailureKind::OutputIsTerminal});
        return exitStatus(FailureKind::OutputIsTerminal);
    }
    catchInterruptions();
    PackRequest request;
    request.output = options.files[0];
    request.pages.assign(options.files.begin() + 1, options.files.end());
    request.replace = options.force;
    request.palette = options.palette;
    request.maxPixels = options.maxPixels;
    request.threads = threadsOf(options);
    WorkerPool::shared().resize(request.threads);
    request.recover = options.recover;
    if (!colorPlanOf(options, request.pcx)) {
        return finishRun(kExitFailure);
    }
    const auto analyzer = makeAnalyzer(newAnalyzer);
    if (analyzer == nullptr) {
        return exitStatus(FailureKind::NoAnalyzer);
    }
    std::vector<std::pair<std::string, Failure>> failures;
    try {
        failures = packDcx(*analyzer, request);
    } catch (const std::bad_alloc&) {
        failures.push_back({"", Failure{FailureKind::OutOfMemory}});
    }
    // Recovered pages were packed as they are, and said so; anything else
    // kept the container from being written.
    bool written = true;
    for (const auto& [input, failure] : failures) {
        if (failure.kind != FailureKind::Interrupted) {
            tell(failure, input);
        }
        written = written && failure.kind == FailureKind::PackedDamaged;
    }
    if (written && !options.quiet) {
        writeOut(plural(static_cast<int64_t>(request.pages.size()), "input", "inputs") + " -> " +
                 escapedName(outputLabel(request.output)) + "\n");
    }
    return finishStoppableRun(!written, failures.empty() ? kExitSuccess : kExitFailure);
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
        plan = planConversions(options.files, options.outputDir, base);
        // Each option must serve some file of the batch, before any is written.
        Tasks tasks = 0;
        for (const PlannedConversion& planned : plan) {
            tasks |= planned.tasks;
        }
        const std::string refusal = tasks == 0 ? std::string() : optionServingNone(options.given, tasks);
        if (!refusal.empty()) {
            tell({FailureKind::OptionServesNone, refusal});
            return exitStatus(FailureKind::OptionServesNone);
        }
        std::string why;
        if (!platform::makeFolders(options.outputDir, why)) {
            tell({FailureKind::FolderNotMade, why, options.outputDir});
            return exitStatus(FailureKind::FolderNotMade);
        }
    } else {
        base.input = options.files[0];
        base.output = options.files[1];
        base.given = options.given;  // held to the input's task once its kind is known
        plan.push_back({base, std::nullopt});
    }
    BatchSettings settings;
    settings.jobs = options.jobs;
    settings.quiet = options.quiet;
    if (options.level != 0) settings.level = options.level;
    const BatchOutcome outcome = runBatch(newAnalyzer, plan, settings);
    if (outcome.failed > 0 && plan.size() > 1 && !(outcome.cutShort && interruptionRequested())) {
        writeError("tarnpcx: " + std::to_string(outcome.failed) + " of " + std::to_string(plan.size()) +
                   " files failed\n");
    }
    return finishStoppableRun(outcome.cutShort, outcome.failed == 0 ? kExitSuccess : std::max(outcome.status, kExitFailure),
                              outcome.unfinishedStream);
}

}  // namespace tarnpcx
