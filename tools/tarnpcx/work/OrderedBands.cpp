/*
 * Runs jobs on worker threads while the submitting thread completes them in submission order. A
 * job stays in one locked queue from submission until its turn to complete, so the queue's front
 * is the oldest one outstanding. Workers mark jobs started and done; only the submitting side
 * removes them. Call drain() before destruction, or the remaining `then` calls never run.
 */
#include "work/OrderedBands.h"

namespace tarnpcx {

OrderedBands::OrderedBands(unsigned workers, std::size_t inFlight) : inFlight_(inFlight < 1 ? 1 : inFlight) {
    for (unsigned i = 0; i < workers; ++i) {
        workers_.emplace_back([this] { serve(); });
    }
}

OrderedBands::~OrderedBands() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void OrderedBands::serve() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        if (stopping_) return;  // jobs not begun are dropped
        std::shared_ptr<Job> next;
        for (const std::shared_ptr<Job>& job : jobs_) {
            if (!job->started) {
                next = job;
                break;
            }
        }
        if (next == nullptr) {
            // The lock is held from the scan to the wait, so no submission is missed; every wake
            // scans again.
            wake_.wait(hold);
            continue;
        }
        // Marked under the lock, so no other worker picks the same job.
        next->started = true;
        hold.unlock();
        next->work();
        hold.lock();
        next->done = true;
        finished_.notify_all();
    }
}

// Needs a non-empty queue. `then` runs with the lock released, so workers carry on meanwhile.
void OrderedBands::finishOldest() {
    std::shared_ptr<Job> oldest;
    {
        std::unique_lock<std::mutex> hold(lock_);
        oldest = jobs_.front();
        finished_.wait(hold, [&] { return oldest->done; });
        jobs_.pop_front();
    }
    oldest->then();
}

void OrderedBands::submit(std::function<void()> work, std::function<void()> then) {
    if (workers_.empty()) {
        work();
        then();
        return;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        auto job = std::make_shared<Job>();
        job->work = std::move(work);
        job->then = std::move(then);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Finished jobs at the front are completed early; otherwise it blocks only above the
            // limit. With inFlight_ 2, a third job makes it wait for the oldest.
            if (jobs_.empty() || (jobs_.size() <= inFlight_ && !jobs_.front()->done)) return;
        }
        finishOldest();
    }
}

void OrderedBands::drain() {
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (jobs_.empty()) return;
        }
        finishOldest();
    }
}

}  // namespace tarnpcx
