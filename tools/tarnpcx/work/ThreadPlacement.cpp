// Moving a new thread off its creator's processor.

#include "work/ThreadPlacement.h"

#include "platform/Process.h"

namespace tarnpcx {

void moveOffThisCpu(std::thread& thread) { platform::moveOffThisCpu(thread); }

}  // namespace tarnpcx
