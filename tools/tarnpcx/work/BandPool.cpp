// The band pool: bands made on any thread and delivered in order.

#include "work/BandPool.h"

#include <chrono>
#include <thread>
#include <utility>

namespace tarnpcx {

BandPool::BandPool(Work& work, std::size_t slots, unsigned workers, Delivery delivery)
    : job_(work),
      byMaker_(delivery == Delivery::ByMaker),
      state_(slots == 0 ? 1 : slots, State::Free),
      bandOf_(state_.size(), 0),
      slotFor_(state_.size(), kNoSlot) {
    for (std::size_t slot = state_.size(); slot-- > 0;) {
        free_.push_back(slot);  // slot 0 taken first
    }
    jobs_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        auto job = std::make_unique<WorkerPool::Job>([this, i] { run(i + 1); });
        if (!WorkerPool::shared().post(*job)) {
            break;  // no thread to be had: the caller makes every band
        }
        jobs_.push_back(std::move(job));
    }
}

BandPool::~BandPool() {
    stop();
    // A worker no thread took yet is taken back and ends at once.
    for (const std::unique_ptr<WorkerPool::Job>& job : jobs_) {
        job->finish();
    }
}

void BandPool::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
    changed_.notify_all();
}

std::string BandPool::error() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void BandPool::failAt(uint64_t band, std::string message) {
    if (band < failedBand_) {
        failedBand_ = band;
        error_ = std::move(message);
    }
    stopped_ = true;
    wake_.notify_all();
    changed_.notify_all();
}

void BandPool::run(unsigned thread) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_ = true;
    for (;;) {
        wake_.wait(lock, [&] { return stopped_ || closing_ || !queue_.empty(); });
        if (stopped_ || queue_.empty()) {
            return;
        }
        const std::size_t slot = queue_.front();
        queue_.pop_front();
        makeAndDeliver(lock, slot, thread);
    }
}

void BandPool::makeAndDeliver(std::unique_lock<std::mutex>& lock, std::size_t slot, unsigned thread) {
    state_[slot] = State::Making;
    const uint64_t band = bandOf_[slot];
    lock.unlock();
    std::string error = job_.make(slot, thread);
    lock.lock();
    if (!error.empty()) {
        failAt(band, std::move(error));
        return;
    }
    // Write-bound work has each band delivered by its maker, in turn, from
    // its core's cache (a copy from another core's cache costs the kernel's
    // write more); otherwise a band waits so only when the one just before
    // it is being delivered. The wait polls for a moment before sleeping,
    // as waking a thread can take a tenth of a millisecond, a band's write.
    const bool waitTurn = byMaker_ ? band != delivered_ || delivering_ : delivering_ && band == delivered_ + 1;
    if (waitTurn) {
        state_[slot] = State::Waiting;
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (deliveredSoFar_.load(std::memory_order_acquire) != band && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        lock.lock();
        changed_.wait(lock, [&] { return stopped_ || (delivered_ == band && !delivering_); });
        if (stopped_) {
            return;
        }
    }
    state_[slot] = State::Made;
    // Whoever finishes the band whose turn it is delivers it and every
    // made band after it; the others go on to the next band.
    if (delivering_ || stopped_ || band != delivered_) {
        return;
    }
    delivering_ = true;
    // Waiters are woken with the lock let go, so that they need not wait
    // for it again at once.
    bool freed = false;
    while (!stopped_ && delivered_ < submitted_) {
        const std::size_t next = slotFor_[delivered_ % state_.size()];
        if (state_[next] != State::Made || (byMaker_ && next != slot)) {
            break;
        }
        lock.unlock();
        if (freed) {
            changed_.notify_all();
        }
        error = job_.deliver(next);
        lock.lock();
        if (!error.empty()) {
            failAt(bandOf_[next], std::move(error));
            break;
        }
        state_[next] = State::Free;
        free_.push_back(next);
        ++delivered_;
        deliveredSoFar_.store(delivered_, std::memory_order_release);
        freed = true;
    }
    delivering_ = false;
    lock.unlock();
    changed_.notify_all();
    lock.lock();
}

std::size_t BandPool::acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopped_) {
            return kNoSlot;
        }
        if (!free_.empty()) {
            const std::size_t slot = free_.back();
            free_.pop_back();
            state_[slot] = State::Filling;
            return slot;
        }
        // Every slot is in use: rather than wait, the caller makes the
        // oldest band still queued. Its processor, which the workers leave
        // to it, idled while compression set the pace (16-colour pictures:
        // the decoding took a tenth of it). Write-bound work, whose makers
        // wait their turns to write, leaves the caller to fill bands.
        if (!byMaker_ && !queue_.empty()) {
            const std::size_t slot = queue_.front();
            queue_.pop_front();
            makeAndDeliver(lock, slot, 0);
            continue;
        }
        changed_.wait(lock, [&] { return stopped_ || !free_.empty(); });
    }
}

bool BandPool::submit(std::size_t slot) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopped_ || slot >= state_.size() || state_[slot] != State::Filling) {
        return false;
    }
    bandOf_[slot] = submitted_;
    slotFor_[submitted_ % state_.size()] = slot;
    ++submitted_;
    // A new thread can take a millisecond to run at all; until one waits
    // for bands the caller makes them.
    if (!ready_) {
        makeAndDeliver(lock, slot, 0);
        return !stopped_;
    }
    state_[slot] = State::Queued;
    queue_.push_back(slot);
    lock.unlock();
    wake_.notify_one();
    return true;
}

bool BandPool::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    closing_ = true;
    wake_.notify_all();
    while (!stopped_ && delivered_ < submitted_) {
        if (!queue_.empty()) {
            const std::size_t slot = queue_.front();
            queue_.pop_front();
            makeAndDeliver(lock, slot, 0);
            continue;
        }
        changed_.wait(lock, [&] { return stopped_ || delivered_ == submitted_ || !queue_.empty(); });
    }
    // A pool stopped from outside has not finished, even if its workers
    // happened to deliver every band before the stop.
    return !stopped_ && failedBand_ == UINT64_MAX && delivered_ == submitted_;
}

}  // namespace tarnpcx
