// The run's pool: threads started on demand, jobs taken back by their owners.

#include "work/WorkerPool.h"

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "work/ThreadBudget.h"

namespace tarnpcx {

// A job's place in the queue. Whoever moves it from Waiting runs it: a
// pool thread or the owner taking it back.
struct WorkerPool::Ticket {
    enum class State { Waiting, Running, Done };
    std::function<void()>* body = nullptr;
    WorkerPool* pool = nullptr;
    State state = State::Waiting;
    std::mutex mutex;
    std::condition_variable done;
};

WorkerPool::WorkerPool() : size_(processorCount()) {}

WorkerPool& WorkerPool::shared() {
    // Never destroyed: its threads wait for jobs until the process ends,
    // and an exit on any thread must not wait to join them.
    static WorkerPool* const pool = new WorkerPool();
    return *pool;
}

void WorkerPool::resize(unsigned threads) {
    const std::lock_guard<std::mutex> lock(mutex_);
    size_ = threads;
}

unsigned WorkerPool::size() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return size_;
}

unsigned WorkerPool::started() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return started_;
}

bool WorkerPool::post(Job& job) {
    auto ticket = std::make_shared<Ticket>();
    ticket->body = &job.body_;
    ticket->pool = this;
    std::unique_lock<std::mutex> lock(mutex_);
    // Each job queued waits for an idle thread of its own.
    if (idle_ <= queue_.size()) {
        if (started_ >= size_) {
            if (started_ == 0) {
                return false;
            }
        } else {
            try {
                std::thread([this] { run(); }).detach();
                ++started_;
                ++idle_;
            } catch (const std::exception&) {  // no thread, or no memory for one: those started serve
                if (started_ == 0) {
                    return false;
                }
            }
        }
    }
    // The jobs queued before it go first, one to an idle thread.
    job.threadComing_ = idle_ > queue_.size();
    job.ticket_ = ticket;
    queue_.push_back(std::move(ticket));
    lock.unlock();
    wake_.notify_one();
    return true;
}

void WorkerPool::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return !queue_.empty(); });
        std::shared_ptr<Ticket> ticket = std::move(queue_.front());
        queue_.pop_front();
        {
            const std::lock_guard<std::mutex> hold(ticket->mutex);
            if (ticket->state != Ticket::State::Waiting) {
                continue;  // its owner took it back
            }
            ticket->state = Ticket::State::Running;
        }
        --idle_;
        lock.unlock();
        (*ticket->body)();
        {
            const std::lock_guard<std::mutex> hold(ticket->mutex);
            ticket->state = Ticket::State::Done;
        }
        ticket->done.notify_all();
        ticket.reset();
        lock.lock();
        ++idle_;
    }
}

WorkerPool::Job::Job(std::function<void()> body) : body_(std::move(body)) {}

WorkerPool::Job::~Job() {
    if (ticket_) {
        finish();
    }
}

bool WorkerPool::Job::runHereIfWaiting() {
    if (!ticket_) {
        return false;
    }
    {
        WorkerPool& pool = *ticket_->pool;
        const std::lock_guard<std::mutex> lock(pool.mutex_);
        const std::lock_guard<std::mutex> hold(ticket_->mutex);
        if (ticket_->state != Ticket::State::Waiting) {
            return false;
        }
        ticket_->state = Ticket::State::Done;
        for (auto at = pool.queue_.begin(); at != pool.queue_.end(); ++at) {
            if (*at == ticket_) {
                pool.queue_.erase(at);
                break;
            }
        }
    }
    body_();
    return true;
}

void WorkerPool::Job::finish() {
    if (!ticket_ || runHereIfWaiting()) {
        ticket_.reset();
        return;
    }
    std::unique_lock<std::mutex> hold(ticket_->mutex);
    ticket_->done.wait(hold, [&] { return ticket_->state == Ticket::State::Done; });
    hold.unlock();
    ticket_.reset();
}

}  // namespace tarnpcx
