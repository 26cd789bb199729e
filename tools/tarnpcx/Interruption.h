#ifndef TARNPCX_TOOL_INTERRUPTION_H
#define TARNPCX_TOOL_INTERRUPTION_H

namespace tarnpcx {

// Ctrl-C and termination during a conversion: the first SIGINT, SIGTERM or
// SIGHUP only raises a flag, so that every worker removes its unfinished
// output through its normal path; a second one ends the process at once.
void catchInterruptions();
bool interruptionRequested();

// Ends the process as the caught signal would have.
[[noreturn]] void endAsInterrupted();

}  // namespace tarnpcx

#endif
