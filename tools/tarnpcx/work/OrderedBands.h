#ifndef TARNPCX_TOOL_ORDERED_BANDS_H
#define TARNPCX_TOOL_ORDERED_BANDS_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnpcx {

// Work on bands of rows spread over threads, finished in the order given:
// each job's `work` runs on a worker, its `then` on the submitting thread
// once it and every earlier job are done. At most `inFlight` jobs wait, so
// memory stays a few bands whatever the picture's size. Without workers
// each job runs at once on the caller.
class OrderedBands {
public:
    OrderedBands(unsigned workers, std::size_t inFlight);
    ~OrderedBands();
    OrderedBands(const OrderedBands&) = delete;
    OrderedBands& operator=(const OrderedBands&) = delete;

    void submit(std::function<void()> work, std::function<void()> then);
    // Finishes every job submitted.
    void drain();

    std::size_t inFlight() const { return inFlight_; }

private:
    struct Job {
        std::function<void()> work;
        std::function<void()> then;
        bool started = false;
        bool done = false;
    };
    void serve();
    void finishOldest();

    std::size_t inFlight_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<std::shared_ptr<Job>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace tarnpcx

#endif
