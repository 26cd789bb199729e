// Converting many inputs at once: the names planned before anything is
// written, then the files shared out to the run's threads.

#include "commands/BatchConvert.h"

#include <atomic>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <new>
#include <system_error>

#include "input/Pictures.h"
#include "output/console/Console.h"
#include "output/file/OutputTarget.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "work/Interruption.h"
#include "work/ThreadBudget.h"
#include "work/WorkerPool.h"

namespace tarnpcx {

namespace {

std::string outputNameFor(const std::string& input, OutputFormat format) {
    std::string name = platform::lastName(input);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name + "." + outputFormatName(format);
}

// A worker holds at most two descriptors at once: the input's stream, and
// the output file or the scan-line count's own read of the input. One more
// each, and a few for the process, leave room to spare.
constexpr std::size_t kDescriptorsPerWorker = 3;
constexpr std::size_t kDescriptorsForTheProcess = 8;

// How many workers the open-files limit leaves room for, counting the
// descriptors already open; at least one.
std::size_t workersTheDescriptorsAllow() {
    const std::size_t spare = platform::spareFileHandles();
    if (spare == SIZE_MAX) {
        return SIZE_MAX;
    }
    if (spare <= kDescriptorsForTheProcess + kDescriptorsPerWorker) {
        return 1;
    }
    return (spare - kDescriptorsForTheProcess) / kDescriptorsPerWorker;
}

}  // namespace

std::vector<PlannedConversion> planConversions(const std::vector<std::string>& inputs, const std::string& folder,
                                               const Conversion& base) {
    std::vector<PlannedConversion> plan;
    // Keyed as the file system compares names: on Windows A.png is a.png.
    std::map<std::string, std::string> firstInputFor;
    for (const std::string& input : inputs) {
        PlannedConversion planned{base, std::nullopt};
        planned.conversion.input = input;
        planned.conversion.output = platform::joinPath(folder, outputNameFor(input, base.format));
        if (input == "-") {
            planned.refusal = Failure{FailureKind::NeedsOutputName};
            plan.push_back(std::move(planned));
            continue;
        }
        // A missing input writes nothing, so it claims no name; a DCX
        // container claims a name for each page it will write.
        const InputSurvey survey = surveyInput(input);
        if (!survey.unreadable.empty()) {
            planned.refusal = Failure{FailureKind::Unreadable, survey.unreadable};
            plan.push_back(std::move(planned));
            continue;
        }
        if (survey.picture && !base.formatGiven) {
            // A picture is written as PCX, whatever the batch's format.
            planned.conversion.format = OutputFormat::Pcx;
            planned.conversion.output = platform::joinPath(folder, outputNameFor(input, OutputFormat::Pcx));
        }
        // A pipe's bytes are read once, by its conversion: it may be either.
        planned.tasks = survey.lookedInto ? taskBit(convertTask(survey.picture ? InputKind::Picture : InputKind::Pcx,
                                                                planned.conversion.format))
                                          : taskBit(convertTask(InputKind::Pcx, base.format)) |
                                                taskBit(Task::PictureToPcx);
        std::vector<std::string> outputs;
        if (survey.pages > 0 && base.page == 0) {
            for (int32_t page = 1; page <= survey.pages; ++page) {
                outputs.push_back(pageOutputName(planned.conversion.output, page));
            }
        } else {
            outputs.push_back(planned.conversion.output);
        }
        for (const std::string& output : outputs) {
            const auto earlier = firstInputFor.find(platform::nameKey(output));
            if (earlier != firstInputFor.end()) {
                planned.refusal = Failure{FailureKind::SameOutput, earlier->second, output};
                break;
            }
        }
        if (!planned.refusal) {
            for (const std::string& output : outputs) {
                firstInputFor.emplace(platform::nameKey(output), input);
            }
        }
        plan.push_back(std::move(planned));
    }
    return plan;
}

BatchOutcome runBatch(TarnNewAnalyzerFn newAnalyzer, const std::vector<PlannedConversion>& plan,
                     const BatchSettings& settings) {
    Console console(plan.size(), settings.progress);
    // Counting the open descriptors walks the whole open-files limit (8 ms
    // at a limit of 20000, half of converting a small file); one file
    // needs one worker whatever the count.
    const RunThreads budget = planRun(settings.jobs, processorCount(), plan.size(),
                                       plan.size() > 1 ? workersTheDescriptorsAllow() : std::size_t{1});
    const std::size_t workers = budget.filesAtOnce;
    PngSettings png;
    png.level = settings.level;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failures{0};
    std::atomic<int> status{0};
    std::atomic<bool> cutShort{false};
    std::mutex streamMutex;
    std::string unfinishedStream;
    const auto work = [&]() {
        std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(newAnalyzer());
        for (std::size_t i = next++; i < plan.size(); i = next++) {
            if (interruptionRequested()) {
                // This file and the rest are never started; the files after
                // it that other workers finished still get their lines.
                cutShort = true;
                console.fileDone(i, {}, {});
                break;
            }
            const PlannedConversion& item = plan[i];
            ConversionReport report;
            if (item.refusal) {
                report.failures.push_back(*item.refusal);
            } else if (analyzer == nullptr) {
                report.failures.push_back({FailureKind::NoAnalyzerForFile});
            } else {
                Conversion conversion = item.conversion;
                conversion.png = png;
                conversion.threads = budget.perFile;
                try {
                    report = convertFile(*analyzer, conversion);
                } catch (const std::bad_alloc&) {
                    // Its output went with the unwinding; the other files go on.
                    report.failures.assign(1, Failure{FailureKind::OutOfMemory});
                }
            }
            // A stop is not the file's fault; the caller says what happened.
            // What the file finished before it is listed: those outputs stay.
            const bool stopped = report.stopped();
            if (stopped) {
                cutShort = true;
                report.failures.clear();
                const std::string& output = item.conversion.output;
                if (output == "-" || SafeOutputFile::isStream(output)) {
                    const std::lock_guard<std::mutex> hold(streamMutex);
                    unfinishedStream = outputLabel(output);
                }
            }
            std::vector<std::string> errors;
            std::set<int32_t> failedPages;
            for (const Failure& failure : report.failures) {
                errors.push_back(failureLine(failure, displayName(item.conversion.input)));
                for (int worst = status.load(); worst < exitStatus(failure.kind) &&
                                                !status.compare_exchange_weak(worst, exitStatus(failure.kind));) {
                }
                if (failure.page != 0 && failure.kind != FailureKind::Recovered) failedPages.insert(failure.page);
            }
            // Each page stands alone: the good ones of a container stay.
            if (!failedPages.empty() && !report.written.empty()) {
                const std::size_t tried = failedPages.size() + report.written.size();
                errors.push_back(failureLine({FailureKind::PagesKept, std::to_string(failedPages.size()) + " of " +
                                                                          std::to_string(tried)},
                                             displayName(item.conversion.input)));
            }
            failures += errors.empty() ? 0 : 1;
            // A picture on standard output is the only thing that goes there.
            if (settings.quiet || item.conversion.output == "-") {
                report.written.clear();
            }
            console.fileDone(i, report.written, errors);
            if (stopped) {
                break;
            }
        }
    };
    // The main thread converts too; each other file at once is a job of
    // the run's pool, which the files' own jobs (line counts, bands) share.
    WorkerPool::shared().resize(runThreads(settings.jobs));
    std::vector<std::unique_ptr<WorkerPool::Job>> jobs;
    for (std::size_t i = 1; i < workers; ++i) {
        jobs.push_back(std::make_unique<WorkerPool::Job>(work));
        if (!WorkerPool::shared().post(*jobs.back())) {
            jobs.pop_back();
            break;  // the threads there are share the rest
        }
    }
    work();
    for (const std::unique_ptr<WorkerPool::Job>& job : jobs) {
        job->finish();
    }
    return {failures.load(), status.load(), cutShort.load(), unfinishedStream};
}

}  // namespace tarnpcx
