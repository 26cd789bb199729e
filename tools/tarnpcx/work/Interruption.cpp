#include "work/Interruption.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarnpcx {

namespace {

std::atomic<int> caughtSignal{0};

// Signals whose default ends the process and that come from outside or
// from a limit or timer, not from what a thread just did: the signal
// thread takes them. SIGXFSZ, which main ignores, is among them: blocked,
// it still makes a write past the file size limit fail, which the writer
// reports, while one sent from outside stops the run.
std::vector<int> stopSignalNumbers() {
    std::vector<int> numbers{SIGINT, SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2,
                             SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
#ifdef SIGPOLL
    numbers.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
    numbers.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
    numbers.push_back(SIGSTKFLT);
#endif
    for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime) {
        numbers.push_back(realTime);
    }
    return numbers;
}

// Signals a thread brings on itself (abort(), a fault, a trap, a refused
// system call), which cannot wait for the signal thread: a handler in the
// thread removes the unfinished outputs with async-signal-safe calls only.
constexpr int kSynchronousSignals[] = {SIGABRT, SIGSYS, SIGTRAP, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kSynchronousCount = sizeof kSynchronousSignals / sizeof kSynchronousSignals[0];
struct sigaction previousActions[kSynchronousCount];

// A signal its parent ignored stays ignored, so that nohup still works.
bool ignoredAtStart(int signalNumber) {
    struct sigaction current {};
    return sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

std::mutex& unfinishedMutex() {
    static std::mutex mutex;
    return mutex;
}

// The unfinished outputs' names, in slots that a signal handler can read
// without a lock: chunks that are never freed, each slot owned by whoever
// moves its state. Adding and removing happen under unfinishedMutex();
// only removeEveryUnfinishedOutput comes in from the side.
enum SlotState : int { kFree, kFilling, kHeld, kTaken };

struct Slot {
    std::atomic<int> state{kFree};
    std::atomic<char*> path{nullptr};
};

struct Chunk {
    static constexpr std::size_t kSlots = 64;
    Slot slots[kSlots];
    std::atomic<Chunk*> next{nullptr};
};

Chunk firstChunk;

// Async-signal-safe. A slot taken here is never given back: the process is
// ending, and whoever would remove it leaves it alone.
void removeEveryUnfinishedOutput() {
    for (Chunk* chunk = &firstChunk; chunk != nullptr; chunk = chunk->next.load(std::memory_order_acquire)) {
        for (Slot& slot : chunk->slots) {
            int held = kHeld;
            if (slot.state.compare_exchange_strong(held, kTaken, std::memory_order_acq_rel)) {
                ::unlink(slot.path.load(std::memory_order_acquire));
            }
        }
    }
}

[[noreturn]] void dieBy(int signalNumber) {
    std::signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signalNumber);
    std::_Exit(128 + signalNumber);
}

void waitForSignals(sigset_t set) {
    for (;;) {
        int signalNumber = 0;
        if (::sigwait(&set, &signalNumber) != 0) {
            continue;
        }
        int none = 0;
        if (caughtSignal.compare_exchange_strong(none, signalNumber)) {
            continue;  // the workers clean up and main ends the process
        }
        // A further signal: clean up here and now. The lock is never given
        // back, so no output is made or moved meanwhile.
        unfinishedMutex().lock();
        removeEveryUnfinishedOutput();
        dieBy(signalNumber);
    }
}

extern "C" void onStopSignal(int signalNumber) {
    int none = 0;
    caughtSignal.compare_exchange_strong(none, signalNumber);
}

// Removes the outputs, then lets the signal do what it did before: a fault
// (raised by the kernel for an instruction) comes again when the handler
// returns, to whatever handled it before (a sanitizer's report); anything
// else is raised again, to be delivered once the handler returns.
extern "C" void onSynchronousSignal(int signalNumber, siginfo_t* info, void*) {
    const int savedErrno = errno;
    removeEveryUnfinishedOutput();
    for (std::size_t i = 0; i < kSynchronousCount; ++i) {
        if (kSynchronousSignals[i] == signalNumber) {
            sigaction(signalNumber, &previousActions[i], nullptr);
        }
    }
    const bool fault = signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGFPE ||
                       signalNumber == SIGILL;
    if (!fault || info == nullptr || info->si_code <= 0) {
        std::raise(signalNumber);
    }
    errno = savedErrno;
}

void catchSynchronousSignals() {
    struct sigaction action {};
    action.sa_sigaction = onSynchronousSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSynchronousCount; ++i) {
        if (!ignoredAtStart(kSynchronousSignals[i])) {
            sigaction(kSynchronousSignals[i], &action, &previousActions[i]);
        }
    }
}

}  // namespace

void catchInterruptions() {
    catchSynchronousSignals();
    std::vector<int> numbers;
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : stopSignalNumbers()) {
        if (signalNumber == SIGXFSZ || !ignoredAtStart(signalNumber)) {
            numbers.push_back(signalNumber);
            sigaddset(&set, signalNumber);
        }
    }
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    try {
        std::thread(waitForSignals, set).detach();
        return;
    } catch (const std::system_error&) {
        // No thread for the signals: a handler raises the flag instead, and
        // later signals only raise it again.
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : numbers) {
        if (signalNumber != SIGXFSZ) {  // left ignored, for writes to fail
            sigaction(signalNumber, &action, nullptr);
        }
    }
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool interruptionRequested() { return caughtSignal.load(std::memory_order_relaxed) != 0; }

void requestStop(int signalNumber) {
    int none = 0;
    caughtSignal.compare_exchange_strong(none, signalNumber);
}

void endAsInterrupted() { dieBy(caughtSignal.load()); }

std::unique_lock<std::mutex> lockUnfinishedOutputs() { return std::unique_lock<std::mutex>(unfinishedMutex()); }

void addUnfinishedOutput(const std::string& path) {
    char* copy = new (std::nothrow) char[path.size() + 1];
    if (copy == nullptr) {
        return;  // unlisted: only the normal path removes it
    }
    std::memcpy(copy, path.c_str(), path.size() + 1);
    for (Chunk* chunk = &firstChunk;; chunk = chunk->next.load(std::memory_order_acquire)) {
        for (Slot& slot : chunk->slots) {
            int free = kFree;
            if (slot.state.compare_exchange_strong(free, kFilling, std::memory_order_acq_rel)) {
                slot.path.store(copy, std::memory_order_release);
                slot.state.store(kHeld, std::memory_order_release);
                return;
            }
        }
        if (chunk->next.load(std::memory_order_acquire) == nullptr) {
            Chunk* more = new (std::nothrow) Chunk;
            if (more == nullptr) {
                delete[] copy;
                return;
            }
            chunk->next.store(more, std::memory_order_release);
        }
    }
}

void removeUnfinishedOutput(const std::string& path) {
    for (Chunk* chunk = &firstChunk; chunk != nullptr; chunk = chunk->next.load(std::memory_order_acquire)) {
        for (Slot& slot : chunk->slots) {
            if (slot.state.load(std::memory_order_acquire) != kHeld ||
                std::strcmp(slot.path.load(std::memory_order_acquire), path.c_str()) != 0) {
                continue;
            }
            int held = kHeld;
            if (slot.state.compare_exchange_strong(held, kFilling, std::memory_order_acq_rel)) {
                delete[] slot.path.exchange(nullptr, std::memory_order_acq_rel);
                slot.state.store(kFree, std::memory_order_release);
            }
            return;
        }
    }
}

}  // namespace tarnpcx
