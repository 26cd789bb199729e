#ifndef TARNPCX_TOOL_PLATFORM_SIGNALS_H
#define TARNPCX_TOOL_PLATFORM_SIGNALS_H

// How the system asks the tool to stop, and how it ends as asked: POSIX
// signals in platform/posix/, console control events in platform/windows/.
// What a stop does to the work is work/Interruption's; it hands in hooks.
namespace tarnpcx::platform {

struct StopHooks {
    // A request to stop, by a signal number (or control event): true for
    // the first, which only raises the flag.
    bool (*requested)(int reason);
    // Removes every unfinished output at once; safe in a signal handler.
    void (*removeOutputs)();
    // Holds the unfinished outputs' lock for good, so that none is made or
    // moved while the process ends.
    void (*holdOutputs)();
};

// Call before any other thread starts.
void catchStops(const StopHooks& hooks);
// Ends the process as the stop `reason` would have.
[[noreturn]] void endAsStopped(int reason);

// The reason a failed write to a closed pipe stops the work with.
extern const int kBrokenPipeSignal;

// At the start of main: failed writes become errors to report, not signals
// that would end the tool before it removed its unfinished output; the
// standard streams carry bytes as they are.
void prepareProcess();

}  // namespace tarnpcx::platform

#endif
