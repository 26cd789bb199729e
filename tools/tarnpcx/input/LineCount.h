#ifndef TARNPCX_TOOL_LINE_COUNT_H
#define TARNPCX_TOOL_LINE_COUNT_H

// How many scan lines a picture's data holds, counted before or beside decoding.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "input/InputFile.h"
#include "input/RunLengthWalk.h"
#include "PcxHeader.h"
#include "work/WorkerPool.h"

namespace tarnpcx {

// The scan lines a picture's data really holds, counted before any row is
// decoded or, when `concurrent`, on one of the run's pool threads while
// rows decode (on a photo the count is a third of the work); when no
// thread has taken it by the time the first row is wanted, it is made
// then on the caller. A row is decoded only
// once the count has passed it, so the rows written and every error are
// those of a count made first; a file found damaged midway fails and its
// unfinished output is discarded.
class LineCount {
public:
    LineCount(const InputFile& input, int64_t offset, const PcxHeader& header, int64_t fileSize, int64_t wanted,
              bool concurrent);
    ~LineCount();
    LineCount(const LineCount&) = delete;
    LineCount& operator=(const LineCount&) = delete;

    // Whether scan line y is in the data; false once the count has ended
    // short of it. Called by one thread, the one writing rows.
    bool holds(int64_t y);

    // The whole count, once it has ended.
    const ScanLineCount& result();

private:
    // False when no thread can be had; then the count is made first.
    bool post(const InputFile& input, int64_t offset, const PcxHeader& header, int64_t fileSize,
                     int64_t wanted);

    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t known_ = 0;  // whole lines counted so far
    bool done_ = false;
    bool stop_ = false;  // the rows are no longer wanted
    ScanLineCount result_;
    int64_t seen_ = 0;  // the writer's copy of what it last learnt
    std::unique_ptr<WorkerPool::Job> job_;
};

}  // namespace tarnpcx

#endif
