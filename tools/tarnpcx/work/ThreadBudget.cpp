// The run's threads shared out once: files at once, then each file's.

#include "work/ThreadBudget.h"

#include <algorithm>

#include "platform/Process.h"

namespace tarnpcx {

namespace {

// Write-bound bands: more workers only wait for their turn to write.
constexpr unsigned kWriteBoundWorkers = 3;

}  // namespace

unsigned processorCount() { return platform::processorCount(); }

unsigned runThreads(unsigned requested) { return requested != 0 ? requested : processorCount(); }

RunThreads planRun(unsigned requested, unsigned processors, std::size_t files, std::size_t fileRoom) {
    const unsigned total = requested != 0 ? requested : std::max(1u, processors);  // runThreads()
    RunThreads run;
    run.filesAtOnce = std::max<std::size_t>(1, std::min({std::size_t{total}, files, fileRoom}));
    // A file's work is bound by processors: threads beyond them would only
    // add bands in memory (at -j 1000, 150 MB for one 4096 x 4096 picture).
    run.perFile = std::max(1u, std::min(total / static_cast<unsigned>(run.filesAtOnce), std::max(1u, processors)));
    return run;
}

unsigned FileThreads::bandWorkers(std::size_t bands, BandWork work) const {
    // The decoding thread is one. The line count's thread takes a twentieth
    // of a processor and the decoding not a tenth (at 4 threads, of a
    // photo's samples), so compressing workers get all the others: holding
    // a whole thread for the count left two workers the bottleneck. Writes
    // are paced by the kernel, not the processors: there the count keeps
    // its thread.
    const unsigned spare = work == BandWork::Compute ? threads_ - 1 : threads_ - 1 - (lineCountAside() ? 1 : 0);
    std::size_t workers = std::min<std::size_t>(spare, bands == 0 ? 0 : bands - 1);
    if (work == BandWork::Write) {
        workers = std::min<std::size_t>(workers, kWriteBoundWorkers);
    }
    return static_cast<unsigned>(workers);
}

}  // namespace tarnpcx
