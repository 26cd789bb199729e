#ifndef TARNPCX_TOOL_INTERRUPTION_H
#define TARNPCX_TOOL_INTERRUPTION_H

// Interruptions, and the list of unfinished outputs they remove.

#include <mutex>
#include <string>

namespace tarnpcx {

// Signals during a conversion (platform/posix/Signals.cpp; on Windows,
// Ctrl-C, Ctrl-Break and closing the console: platform/windows/). Those sent to stop a program (Ctrl-C,
// termination, hang-up and the like) and those of limits and timers are
// taken by a thread of their own: the first only raises a flag, so that
// every worker removes its unfinished output through its normal path; a
// further one removes every unfinished output at once and ends the process,
// for when a worker is stuck (say, opening a FIFO nobody reads). Those a
// thread brings on itself (abort, a fault, a trap) remove every unfinished
// output in a handler before they take effect. Signals ignored at start
// stay ignored. Call before any other thread starts, so that every thread
// leaves the signals to that one.
void catchInterruptions();
bool interruptionRequested();

// Stops the work as the given signal would have: for a broken pipe on
// standard output, noticed as a failed write.
void requestStop(int signalNumber);

// Ends the process as the caught signal would have.
[[noreturn]] void endAsInterrupted();

// Unfinished output files, which a further signal or a thread's own signal
// removes. Whoever makes, moves or removes one holds this lock across the
// file operation and the registration, so that the two never disagree for
// the signal thread; a handler reads the list without the lock.
std::unique_lock<std::mutex> lockUnfinishedOutputs();
void addUnfinishedOutput(const std::string& path);
void removeUnfinishedOutput(const std::string& path);

// The commit rule, for the one place that moves an output into place
// (output/file/SafeOutputFile), with the unfinished outputs' lock held: false
// once a stop was asked for, and the output must then be removed, so that
// the file it would replace survives. Once an output is moved it is
// finished, and a later stop leaves it be: the run then reports what it
// finished, not that it removed anything.
bool mayMoveIntoPlace();
// Called right after the move.
void movedIntoPlace();

// A test hook, a no-op but in builds with test hooks (CMake's
// TARNPCX_TEST_HOOKS, on with the tests), which read TARNPCX_TEST_HOLD=
// POINT:FILE: at the point named (before and after: either side of each
// move into place; rows: before a picture's first row is written) the tool
// creates FILE and waits until a stop is asked for, so that a test signals
// it there without racing it.
void holdForTest(const char* point);

}  // namespace tarnpcx

#endif
