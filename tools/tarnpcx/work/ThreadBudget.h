#ifndef TARNPCX_TOOL_THREAD_BUDGET_H
#define TARNPCX_TOOL_THREAD_BUDGET_H

// How many threads a run and each of its files get.

#include <cstddef>

namespace tarnpcx {

// The one place where a conversion run's threads are shared out. `-j N`
// is the whole run's count: files converted at once, and in each file the
// thread that decodes its rows, the line count's thread and the band
// pool's workers (those that compress take every thread but the decoding
// one, as the line count needs little of its own). Without -j the run takes one thread per processor it may
// use. An explicit N above that is honoured as files at once (which may
// wait on their files), but no file gets more threads than there are
// processors or than it has bands, nor a write-bound output more workers
// than keep up with the kernel. What a run writes never depends on the
// count.

// Processors this process may run on; at least 1.
unsigned processorCount();

// The run's thread count: -j (`requested`), or one per processor when 0.
// The run's pool holds at most this many threads beside the main one.
unsigned runThreads(unsigned requested);

struct RunThreads {
    std::size_t filesAtOnce = 1;
    unsigned perFile = 1;  // each file's share
};

// `requested`: -j, 0 when not given; `files` to convert; `fileRoom`: how
// many files at once the open-files limit leaves room for.
RunThreads planRun(unsigned requested, unsigned processors, std::size_t files, std::size_t fileRoom);

// What a band pool's work is bound by. The kernel's copy into the file
// sets the pace of netpbm output; a few workers keep up with it.
enum class BandWork { Compute, Write };

// One file's share of the run's threads.
class FileThreads {
public:
    // `lineCountWanted`: whether the line count may run beside the
    // decoding (not when a header already found wanting is told first).
    explicit FileThreads(unsigned threads = 1, bool lineCountWanted = true)
        : threads_(threads == 0 ? 1 : threads), lineCountWanted_(lineCountWanted) {}

    unsigned threads() const { return threads_; }
    // Whether the line count gets a thread of its own.
    bool lineCountAside() const { return lineCountWanted_ && threads_ > 1; }
    // Workers beside the decoding thread for an output of `bands` bands.
    unsigned bandWorkers(std::size_t bands, BandWork work) const;

private:
    unsigned threads_;
    bool lineCountWanted_;
};

}  // namespace tarnpcx

#endif
