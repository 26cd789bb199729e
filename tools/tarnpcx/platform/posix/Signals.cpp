// Signals on POSIX systems: a thread of their own, and a handler for a
// thread's own faults.

#include "platform/Signals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarnpcx::platform {

const int kBrokenPipeSignal = SIGPIPE;

namespace {

StopHooks hooks{};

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
        if (hooks.requested(signalNumber)) {
            continue;  // the workers clean up and main ends the process
        }
        // A further signal: clean up here and now. The lock is never given
        // back, so no output is made or moved meanwhile.
        hooks.holdOutputs();
        hooks.removeOutputs();
        dieBy(signalNumber);
    }
}

extern "C" void onStopSignal(int signalNumber) { hooks.requested(signalNumber); }

// Removes the outputs, then lets the signal do what it did before: a fault
// (raised by the kernel for an instruction) comes again when the handler
// returns, to whatever handled it before (a sanitizer's report); anything
// else is raised again, to be delivered once the handler returns.
extern "C" void onSynchronousSignal(int signalNumber, siginfo_t* info, void*) {
    const int savedErrno = errno;
    hooks.removeOutputs();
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

void catchStops(const StopHooks& given) {
    hooks = given;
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

void endAsStopped(int reason) { dieBy(reason); }

void prepareProcess() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace tarnpcx::platform
