#ifndef TARNPCX_TOOL_WORKER_POOL_H
#define TARNPCX_TOOL_WORKER_POOL_H

// The run's one pool of threads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tarnpcx {

// Every thread the tool works on beside the main one (and the signal
// thread) is one of this pool's: files of a batch, line counts, colour
// censuses and bands are jobs posted to it. A thread is started only when
// a job finds none idle, up to the size the run's thread budget sets, and
// stays for the rest of the run, so a batch of a thousand files starts
// its threads once. A job that no thread has taken yet can be taken back
// by its owner, who then runs it itself: an owner never waits for a
// thread that is busy elsewhere, so jobs that post jobs cannot deadlock.
class WorkerPool {
public:
    class Job;

    // The run's pool.
    static WorkerPool& shared();

    // At most `threads` threads; those already started stay.
    void resize(unsigned threads);
    unsigned size() const;
    // Threads started so far.
    unsigned started() const;

    // Queues `job`, which its owner keeps until it has waited for it.
    // False when the job can have no thread (none may start): the owner
    // then runs it itself or does without it.
    bool post(Job& job);

private:
    struct Ticket;
    WorkerPool();
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Ticket>> queue_;
    unsigned size_;
    unsigned started_ = 0;
    unsigned idle_ = 0;
};

// One piece of work for the pool, run exactly once: by a pool thread, or
// by its owner when it takes it back.
class WorkerPool::Job {
public:
    explicit Job(std::function<void()> body);
    // Waits for it as finish() does, if it was posted.
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Takes the job back if no thread has started it and runs it here;
    // otherwise waits until its thread has run it. After this the job's
    // work is done.
    void finish();
    // Takes the job back if no thread has started it, and runs it here.
    // False when a thread has it (or it ran already).
    bool runHereIfWaiting();
    // Whether, when it was posted, an idle thread was there to take it
    // (rather than one busy with other jobs): then waiting costs at most
    // the moment a thread takes to wake.
    bool threadComing() const { return threadComing_; }

private:
    friend class WorkerPool;
    std::function<void()> body_;
    std::shared_ptr<Ticket> ticket_;
    bool threadComing_ = false;
};

}  // namespace tarnpcx

#endif
