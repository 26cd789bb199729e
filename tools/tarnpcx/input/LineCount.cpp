// The line count, alone or on a thread beside the decoding.

#include "input/LineCount.h"

#include <system_error>
#include <utility>

#include "work/ThreadPlacement.h"

namespace tarnpcx {

// Counts a picture's scan lines, either before the constructor returns or on a thread that
// publishes its progress under mutex_. holds() blocks the row writer until the count has passed
// its line or ended, and result() blocks until it has ended. When no thread starts, the
// constructor counts instead, so callers see the same answers.
LineCount::LineCount(const InputFile& input, int64_t offset, const PcxHeader& header, int64_t fileSize,
                     int64_t wanted, bool concurrent) {
    if (!concurrent || !startThread(input, offset, header, fileSize, wanted)) {
        result_ = countScanLines(input, offset, header, fileSize, wanted);
        done_ = true;
        seen_ = result_.wholeLines;
    }
}

LineCount::~LineCount() {
    if (thread_.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        // The lock is released before the join, because the counting thread takes mutex_ to see
        // stop_ and to finish.
        thread_.join();
    }
}

bool LineCount::holds(int64_t y) {
    if (y < seen_) {
        return true;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done_ || y < known_; });
    seen_ = done_ ? result_.wholeLines : known_;
    return y < seen_;
}

const ScanLineCount& LineCount::result() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done_; });
    return result_;
}

bool LineCount::startThread(const InputFile& input, int64_t offset, const PcxHeader& header, int64_t fileSize,
                            int64_t wanted) {
    try {
        thread_ = std::thread([this, &input, offset, header, fileSize, wanted] {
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
        moveOffThisCpu(thread_);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace tarnpcx
