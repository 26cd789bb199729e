// Ctrl-C, Ctrl-Break and faults on Windows.

#include "platform/Signals.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>

#include "platform/windows/Utf16.h"

namespace tarnpcx::platform {

// The C runtime has no SIGPIPE; the number stands for a broken pipe, as
// POSIX numbers it.
const int kBrokenPipeSignal = 13;

namespace {

StopHooks hooks{};

// As the system's own handler ends a process on Ctrl-C.
constexpr UINT kInterruptedExit = 0xC000013AU;

int reasonOf(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT: return SIGINT;
        case CTRL_BREAK_EVENT: return SIGBREAK;
        default: return SIGTERM;
    }
}

// Runs on a thread of its own that the system starts. Ctrl-C and
// Ctrl-Break first only raise the flag, so that every worker removes its
// unfinished output through its normal path; a further one, or the console
// closing (after which the system ends the process as soon as this
// returns), removes every unfinished output here and ends the process.
BOOL WINAPI onControlEvent(DWORD event) {
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    if (interrupt && hooks.requested(reasonOf(event))) {
        return TRUE;
    }
    hooks.holdOutputs();
    hooks.removeOutputs();
    std::fflush(nullptr);
    ExitProcess(kInterruptedExit);
}

// A fault or abort() in a thread: the unfinished outputs go before the
// process does.
LONG WINAPI onFault(EXCEPTION_POINTERS*) {
    hooks.removeOutputs();
    return EXCEPTION_CONTINUE_SEARCH;
}

extern "C" void onAbort(int) {
    hooks.removeOutputs();
    std::_Exit(3);  // what abort() ends with
}

}  // namespace

void catchStops(const StopHooks& given) {
    hooks = given;
    SetUnhandledExceptionFilter(onFault);
    std::signal(SIGABRT, onAbort);
    SetConsoleCtrlHandler(onControlEvent, TRUE);
}

void endAsStopped(int reason) {
    std::fflush(nullptr);
    const bool console = reason == SIGINT || reason == SIGBREAK || reason == SIGTERM;
    ExitProcess(console ? kInterruptedExit : static_cast<UINT>(128 + reason));
}

void prepareProcess() {
    // Pictures and streams of them pass through as bytes.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
    // A module that fails to load is reported, not shown in a dialog box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // Every output is a stdio stream; the C runtime's default of 512 would
    // hold -j below what the cores allow.
    _setmaxstdio(2048);
}

}  // namespace tarnpcx::platform
