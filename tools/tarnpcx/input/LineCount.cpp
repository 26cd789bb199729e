// The line count, alone or on a thread beside the decoding.

#include "input/LineCount.h"

#include <utility>

namespace tarnpcx {

LineCount::LineCount(const InputFile& input, int64_t offset, const PcxHeader& header, int64_t fileSize,
                     int64_t wanted, bool concurrent) {
    // Without a posted job the count is complete here, so job_ stays null and later calls find
    // done_ set.
    if (!concurrent || !post(input, offset, header, fileSize, wanted)) {
        result_ = countScanLines(input, offset, header, fileSize, wanted);
        done_ = true;
        seen_ = result_.wholeLines;
    }
}

LineCount::~LineCount() {
    if (job_) {
        {
            // The lock is let go before finish(), because the job takes the same mutex to report
            // its progress.
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        job_->finish();
    }
}

bool LineCount::holds(int64_t y) {
    // Only the calling thread uses seen_ once built, so lines already known need no lock.
    if (y < seen_) {
        return true;
    }
    // A count no thread is coming for is made here, at once.
    if (job_ && !job_->threadComing()) {
        // Must come before mutex_ is taken: the job locks it itself, on this very thread.
        job_->runHereIfWaiting();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done_ || y < known_; });
    seen_ = done_ ? result_.wholeLines : known_;
    return y < seen_;
}

const ScanLineCount& LineCount::result() {
    if (job_ && !job_->threadComing()) {
        job_->runHereIfWaiting();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done_; });
    // The reference outlives the lock, which holds because result_ is not written after done_ is
    // set.
    return result_;
}

bool LineCount::post(const InputFile& input, int64_t offset, const PcxHeader& header, int64_t fileSize,
                     int64_t wanted) {
    // The input is captured by reference and must outlive the job; the header is copied.
    job_ = std::make_unique<WorkerPool::Job>([this, &input, offset, header, fileSize, wanted] {
        ScanLineCount count = countScanLines(input, offset, header, fileSize, wanted, [this](int64_t lines) {
            const std::lock_guard<std::mutex> lock(mutex_);
            known_ = lines;
            changed_.notify_all();
            return !stop_;
        });
        const std::lock_guard<std::mutex> lock(mutex_);
        result_ = std::move(count);
        done_ = true;
        changed_.notify_all();
    });
    if (!WorkerPool::shared().post(*job_)) {
        job_.reset();
        return false;
    }
    return true;
}

}  // namespace tarnpcx
