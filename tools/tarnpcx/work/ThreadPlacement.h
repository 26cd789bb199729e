#ifndef TARNPCX_TOOL_THREAD_PLACEMENT_H
#define TARNPCX_TOOL_THREAD_PLACEMENT_H

// Where a new thread runs.

#include <thread>

namespace tarnpcx {

// Linux puts a new thread on its creator's CPU and may leave it waiting
// there for a whole time slice (4 ms measured) before another CPU takes
// it, while the creator runs on; for a conversion of 20 ms that is the
// difference between a thread that helps and one that stalls the rest.
// Called by the creator at once, this lets `thread` run on every CPU but
// the caller's, which stays the creator's to work on. Elsewhere, or with
// one CPU, it does nothing.
void moveOffThisCpu(std::thread& thread);

}  // namespace tarnpcx

#endif
