/*
 * Records a termination signal in an atomic flag that workers poll, and later lets the process die
 * of that same signal.
 */
#include "Interruption.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

namespace tarnpcx {

namespace {

std::atomic<int> caughtSignal{0};

extern "C" void onInterruption(int signalNumber) { caughtSignal.store(signalNumber); }

}  // namespace

void catchInterruptions() {
    struct sigaction action {};
    action.sa_handler = onInterruption;
    action.sa_flags = SA_RESETHAND;  // the second signal is not caught
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signalNumber, &action, nullptr);
    }
}

bool interruptionRequested() { return caughtSignal.load(std::memory_order_relaxed) != 0; }

void endAsInterrupted() {
    const int signalNumber = caughtSignal.load();
    // The default action must be back before the raise, so that the parent process sees a death by
    // signal.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
    std::_Exit(128 + signalNumber);
}

}  // namespace tarnpcx
