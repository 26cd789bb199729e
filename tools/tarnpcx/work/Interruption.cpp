#include "work/Interruption.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <pthread.h>
#include <set>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tarnpcx {

namespace {

std::atomic<int> caughtSignal{0};

// Every signal whose default ends the process and that a user or the
// system sends to stop a program.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : kStopSignals) {
        sigaddset(&set, signalNumber);
    }
    return set;
}

std::mutex& unfinishedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::set<std::string>& unfinishedOutputs() {
    static std::set<std::string> paths;
    return paths;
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
        for (const std::string& path : unfinishedOutputs()) {
            ::unlink(path.c_str());
        }
        dieBy(signalNumber);
    }
}

extern "C" void onStopSignal(int signalNumber) {
    int none = 0;
    caughtSignal.compare_exchange_strong(none, signalNumber);
}

}  // namespace

void catchInterruptions() {
    const sigset_t set = stopSignals();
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
    for (const int signalNumber : kStopSignals) {
        sigaction(signalNumber, &action, nullptr);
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

void addUnfinishedOutput(const std::string& path) { unfinishedOutputs().insert(path); }

void removeUnfinishedOutput(const std::string& path) { unfinishedOutputs().erase(path); }

}  // namespace tarnpcx
