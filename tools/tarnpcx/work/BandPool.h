#ifndef TARNPCX_TOOL_BAND_POOL_H
#define TARNPCX_TOOL_BAND_POOL_H

// One ordered pool of bands that every writer shares.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <memory>
#include <vector>

#include "work/WorkerPool.h"

namespace tarnpcx {

// Bands of an output made on worker threads and handed on in file order:
// the one way the writers share their work out. The calling thread fills
// a slot with a band's rows and submits it; some thread makes it (filters
// and compresses it, or expands its pixels), and bands are delivered
// (written) strictly in the order submitted, each by whichever thread
// finished the band whose turn it is, so no worker sleeps waiting for its
// turn while there is work; only a band finished while the one before it
// is being delivered waits a moment to be delivered by its own maker.
// Write-bound work can ask instead for every band to be delivered by its
// maker, in turn. Until a worker runs, and at the end for what is still
// queued, the caller makes bands itself; with no workers every band is
// made and delivered on submit. The slots' memory is the user's; the pool
// says which is free.
class BandPool {
public:
    // What is done to the band in a slot. make() runs on any of the pool's
    // threads, several at once on different slots; `thread` is 0 for the
    // caller and 1 to workers() for the workers, for state of a thread's
    // own. deliver() runs one band at a time, in order. Each answers an
    // error message, empty when all went well; after an error nothing more
    // is delivered.
    class Work {
    public:
        virtual ~Work() = default;
        virtual std::string make(std::size_t slot, unsigned thread) = 0;
        virtual std::string deliver(std::size_t slot) = 0;
    };

    static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

    // Who delivers a band. The first: whichever thread finishes the band
    // whose turn it is delivers it and every band made after it. ByMaker:
    // each band's maker waits for its turn and delivers it, for work whose
    // deliveries set the pace and read best from the maker's cache.
    enum class Delivery { ByFirst, ByMaker };

    // Posts `workers` workers to the run's pool (those it has no thread
    // for in time leave their bands to the caller) for `slots` slots, at
    // least one.
    BandPool(Work& work, std::size_t slots, unsigned workers, Delivery delivery = Delivery::ByFirst);
    // Stops: what is not delivered yet never is.
    ~BandPool();
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;

    // Workers posted to the pool.
    unsigned workers() const { return static_cast<unsigned>(jobs_.size()); }

    // A free slot for the next band, once one is; kNoSlot after an error
    // or stop().
    std::size_t acquire();
    // The acquired slot holds the next band. False after an error.
    bool submit(std::size_t slot);
    // Waits until every band submitted is delivered; false after an error
    // or a stop.
    bool finish();
    // Nothing more is wanted: bands not yet delivered are dropped.
    void stop();

    // The error of the earliest band that failed; empty when none did.
    std::string error() const;

private:
    enum class State : uint8_t { Free, Filling, Queued, Making, Waiting, Made };

    void run(unsigned thread);
    // Makes the band in `slot` and delivers what is due; `lock` is held on
    // entry and on return.
    void makeAndDeliver(std::unique_lock<std::mutex>& lock, std::size_t slot, unsigned thread);
    void failAt(uint64_t band, std::string message);

    Work& job_;
    const bool byMaker_;
    std::vector<State> state_;
    std::vector<uint64_t> bandOf_;      // each slot's band, from 0 in the order submitted
    std::vector<std::size_t> slotFor_;  // band % slots: its slot, while in flight
    std::vector<std::size_t> free_;
    std::deque<std::size_t> queue_;     // submitted, not yet taken, oldest first
    uint64_t submitted_ = 0;
    uint64_t delivered_ = 0;
    std::atomic<uint64_t> deliveredSoFar_{0};  // delivered_, read without the lock
    bool delivering_ = false;  // some thread is delivering; it delivers what follows when made
    bool ready_ = false;       // a worker has started waiting for bands
    bool closing_ = false;     // no more bands come
    bool stopped_ = false;
    uint64_t failedBand_ = UINT64_MAX;
    std::string error_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;     // to workers: a band is queued, or the end
    std::condition_variable changed_;  // to the caller: a slot is free, or all is delivered
    std::vector<std::unique_ptr<WorkerPool::Job>> jobs_;
};

}  // namespace tarnpcx

#endif
