// The run's pool: jobs that post jobs finish whatever the pool's size, no
// more threads start than it allows, and a job no thread is free for runs
// on its owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "work/WorkerPool.h"

namespace {

using tarnpcx::WorkerPool;

// Eight outer jobs each post four inner jobs to the same pool and wait for them. With a size of 1
// an outer job may hold the only thread while it waits, so the test completes only if finish() can
// run a job itself instead of just waiting for a thread.
TEST(WorkerPool, JobsPostingJobsFinishWithinTheSize) {
    WorkerPool& pool = WorkerPool::shared();
    const unsigned before = pool.started();
    for (const unsigned size : {1u, 2u, 5u}) {
        SCOPED_TRACE("size " + std::to_string(size));
        pool.resize(size);
        std::atomic<int> runs{0};
        // Jobs are held by pointer because post() is given the job itself, whose address must not
        // change as the vector grows.
        std::vector<std::unique_ptr<WorkerPool::Job>> outer;
        for (int i = 0; i < 8; ++i) {
            // Each waits for jobs of its own, as a file waits for its bands.
            outer.push_back(std::make_unique<WorkerPool::Job>([&] {
                std::vector<std::unique_ptr<WorkerPool::Job>> inner;
                for (int j = 0; j < 4; ++j) {
                    inner.push_back(std::make_unique<WorkerPool::Job>([&] { ++runs; }));
                    ASSERT_TRUE(pool.post(*inner.back()));
                }
                // The inner jobs must be done before this vector goes out of scope and destroys
                // them.
                for (const auto& job : inner) job->finish();
                ++runs;
            }));
            ASSERT_TRUE(pool.post(*outer.back()));
        }
        for (const auto& job : outer) job->finish();
        // Each outer job counts itself and its four inner jobs, so 8 * 5 = 40 runs.
        EXPECT_EQ(runs.load(), 8 * 5);
        // The pool is shared by the whole process, so threads started before this test still count
        // after a resize to fewer.
        EXPECT_LE(pool.started(), std::max(before, size));
    }
}

TEST(WorkerPool, AJobNoThreadIsFreeForRunsOnItsOwner) {
    WorkerPool& pool = WorkerPool::shared();
    // Sizing the pool to the threads already started, or to one if there are none, lets exactly
    // that many blockers occupy it.
    const unsigned threads = std::max(1u, pool.started());
    pool.resize(threads);
    std::mutex mutex;
    std::condition_variable changed;
    unsigned holding = 0;
    bool release = false;
    std::vector<std::unique_ptr<WorkerPool::Job>> blockers;
    for (unsigned i = 0; i < threads; ++i) {
        blockers.push_back(std::make_unique<WorkerPool::Job>([&] {
            std::unique_lock<std::mutex> lock(mutex);
            ++holding;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        }));
        ASSERT_TRUE(pool.post(*blockers.back()));
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Until every thread is inside a blocker, one could still be free to take the job posted
        // below.
        changed.wait(lock, [&] { return holding == threads; });
    }
    std::thread::id ranOn;
    int runs = 0;
    WorkerPool::Job job([&] {
        ranOn = std::this_thread::get_id();
        ++runs;
    });
    ASSERT_TRUE(pool.post(job));
    EXPECT_FALSE(job.threadComing());
    job.finish();
    // A default thread id matches no running thread, so this also fails if the job never ran.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    {
        // Setting the flag under the mutex keeps a blocker from missing the wake-up between
        // testing it and going to sleep.
        const std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    for (const auto& blocker : blockers) blocker->finish();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(pool.started(), threads);
}

}  // namespace
