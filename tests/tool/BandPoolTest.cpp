// The band pool on its own: bands come out in the order they went in,
// whatever thread made them, with errors, one thread, few slots, and a
// stop before the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "work/BandPool.h"

namespace {

using tarnpcx::BandPool;

// Each slot holds a band number; make() takes a varying time, so that
// bands finish out of order, and can be told to fail at one band.
class Recorder : public BandPool::Work {
public:
    // Both vectors get their full size here and never grow, so a slot number from the pool indexes
    // them directly.
    explicit Recorder(std::size_t slots) : bandIn_(slots, -1), inFlight_(slots, false) {}

    std::string make(std::size_t slot, unsigned thread) override {
        const int band = bandIn_[slot];
        // Bands 0 to 3 sleep for 0, 119, 238 and 57 microseconds, so with several workers band 3
        // can be made before bands 1 and 2.
        std::this_thread::sleep_for(std::chrono::microseconds((band * 7919) % 300));
        {
            // make() can run on several threads at once, so the two logs share a lock. The sleep
            // stays outside it, or the makes would queue up and finish in turn.
            const std::lock_guard<std::mutex> lock(mutex_);
            threadsSeen_.push_back(thread);
            makerIds_.push_back(std::this_thread::get_id());
        }
        // An empty string means success. The default of -1 matches no submitted band, because
        // submitAll() counts from 0.
        return band == failMakeAt ? "make failed at " + std::to_string(band) : "";
    }

    std::string deliver(std::size_t slot) override {
        const int band = bandIn_[slot];
        // The exchange sets the flag and returns its old value in one step. A true result means
        // another delivery has not yet reached its reset, which both exits below perform.
        if (delivering_.exchange(true)) {
            overlapped_ = true;
        }
        // The failing band is not added to delivered_, and its slot stays marked in flight.
        if (band == failDeliverAt) {
            delivering_ = false;
            return "deliver failed at " + std::to_string(band);
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            delivered_.push_back(band);
            // The slot is cleared before deliver() returns, under the lock that fill() takes, so a
            // pool that reuses it afterwards passes the check there.
            inFlight_[slot] = false;
        }
        delivering_ = false;
        return "";
    }

    // The caller's side: fills the slot with the next band.
    void fill(std::size_t slot, int band) {
        const std::lock_guard<std::mutex> lock(mutex_);
        ASSERT_LT(slot, bandIn_.size());
        EXPECT_FALSE(inFlight_[slot]) << "slot " << slot << " handed out while in flight";
        inFlight_[slot] = true;
        bandIn_[slot] = band;
    }

    std::vector<int> delivered() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return delivered_;
    }

    // Set before the pool is built, since make() reads it without the lock.
    int failMakeAt = -1;
    int failDeliverAt = -1;
    // Written under mutex_, but the tests read it without the lock, and only after finish() has
    // returned.
    std::vector<unsigned> threadsSeen_;
    std::vector<std::thread::id> makerIds_;
    std::atomic<bool> overlapped_{false};

private:
    std::mutex mutex_;
    std::vector<int> bandIn_;
    std::vector<bool> inFlight_;
    std::vector<int> delivered_;
    std::atomic<bool> delivering_{false};
};

// Submits `bands` bands; false as soon as the pool refuses.
bool submitAll(BandPool& pool, Recorder& recorder, int bands) {
    for (int band = 0; band < bands; ++band) {
        // The slot has to be filled between acquire() and submit(), because make() learns its band
        // number from the slot alone.
        const std::size_t slot = pool.acquire();
        if (slot == BandPool::kNoSlot) {
            return false;
        }
        recorder.fill(slot, band);
        if (!pool.submit(slot)) {
            return false;
        }
    }
    return true;
}

std::vector<int> firstBands(int count) {
    std::vector<int> bands;
    for (int i = 0; i < count; ++i) bands.push_back(i);
    return bands;
}

TEST(BandPool, DeliversInOrderWithAnyWorkersAndSlots) {
    struct Case {
        unsigned workers;
        std::size_t slots;
        int bands;
    };
    // Both delivery modes have to meet the same expectations for the same workers, slots and
    // bands.
    for (const BandPool::Delivery delivery : {BandPool::Delivery::ByFirst, BandPool::Delivery::ByMaker})
    for (const Case c : {Case{0, 1, 20}, Case{1, 1, 20}, Case{1, 3, 50}, Case{3, 2, 200}, Case{3, 5, 200},
                         Case{8, 10, 300}, Case{8, 10, 3}, Case{4, 6, 0}}) {
        SCOPED_TRACE(std::string(delivery == BandPool::Delivery::ByMaker ? "by maker" : "by first") + ", workers " +
                     std::to_string(c.workers) + ", slots " + std::to_string(c.slots));
        // Declared before the pool and so destroyed after it, because the pool's threads call into
        // the recorder.
        Recorder recorder(c.slots);
        BandPool pool(recorder, c.slots, c.workers, delivery);
        EXPECT_EQ(pool.workers(), c.workers);
        ASSERT_TRUE(submitAll(pool, recorder, c.bands));
        ASSERT_TRUE(pool.finish());
        EXPECT_EQ(pool.error(), "");
        EXPECT_EQ(recorder.delivered(), firstBands(c.bands));
        EXPECT_FALSE(recorder.overlapped_) << "two deliveries at once";
        for (const unsigned thread : recorder.threadsSeen_) {
            // The bound includes c.workers itself, one number more than there are workers. With no
            // workers it leaves only 0.
            EXPECT_LE(thread, c.workers);
        }
    }
}

TEST(BandPool, WithoutWorkersEverythingHappensOnTheCaller) {
    Recorder recorder(1);
    BandPool pool(recorder, 1, 0);
    for (int band = 0; band < 5; ++band) {
        const std::size_t slot = pool.acquire();
        // With a single slot, getting 0 again on the next turn shows that submit() has already
        // released it.
        ASSERT_EQ(slot, 0u);
        recorder.fill(slot, band);
        ASSERT_TRUE(pool.submit(slot));
        // Made and delivered before submit returns.
        EXPECT_EQ(recorder.delivered(), firstBands(band + 1));
    }
    EXPECT_TRUE(pool.finish());
    for (const std::thread::id id : recorder.makerIds_) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
    for (const unsigned thread : recorder.threadsSeen_) {
        EXPECT_EQ(thread, 0u);
    }
}

TEST(BandPool, AFailureStopsDeliveryAndIsReported) {
    struct Case {
        bool inMake;
        unsigned workers;
    };
    for (const Case c : {Case{true, 0}, Case{true, 4}, Case{false, 0}, Case{false, 4}}) {
        SCOPED_TRACE(std::string(c.inMake ? "make" : "deliver") + ", workers " + std::to_string(c.workers));
        Recorder recorder(6);
        (c.inMake ? recorder.failMakeAt : recorder.failDeliverAt) = 17;
        BandPool pool(recorder, 6, c.workers, c.inMake ? BandPool::Delivery::ByFirst : BandPool::Delivery::ByMaker);
        submitAll(pool, recorder, 100);  // refused at some point after band 17
        EXPECT_FALSE(pool.finish());
        EXPECT_EQ(pool.error(), std::string(c.inMake ? "make" : "deliver") + " failed at 17");
        // Bands before it may still have been making when it failed.
        const std::vector<int> delivered = recorder.delivered();
        // The cap of 17 makes a longer list fail: 18 delivered bands would be compared with 0 to
        // 16. A shorter list passes if it has no gap.
        EXPECT_EQ(delivered, firstBands(static_cast<int>(std::min<std::size_t>(delivered.size(), 17))));
        if (c.workers == 0) {
            // Without workers a band is delivered before submit() returns, so exactly bands 0 to
            // 16 got through.
            EXPECT_EQ(delivered.size(), 17u);
        }
        EXPECT_EQ(pool.acquire(), BandPool::kNoSlot);
    }
}

TEST(BandPool, StoppingEarlyDropsTheRestWithoutWaiting) {
    Recorder recorder(4);
    {
        BandPool pool(recorder, 4, 3);
        // Ten bands through four slots mean that slots were reused before the stop, so some
        // deliveries have already happened.
        ASSERT_TRUE(submitAll(pool, recorder, 10));
        pool.stop();
        EXPECT_EQ(pool.acquire(), BandPool::kNoSlot);
        EXPECT_FALSE(pool.submit(0));
        EXPECT_FALSE(pool.finish());
    }  // joins its threads
    // Read after the pool's block has closed, when no thread can add to the list any more.
    const std::vector<int> delivered = recorder.delivered();
    EXPECT_LE(delivered.size(), 10u);
    EXPECT_EQ(delivered, firstBands(static_cast<int>(delivered.size())));

    // Destroyed without finish() or stop(), as when a conversion fails.
    Recorder other(3);
    {
        // Two bands fit into three slots, so the pool can be destroyed with both still unfinished.
        BandPool pool(other, 3, 2);
        ASSERT_TRUE(submitAll(pool, other, 2));
    }
    const std::vector<int> some = other.delivered();
    EXPECT_EQ(some, firstBands(static_cast<int>(some.size())));
}

}  // namespace
