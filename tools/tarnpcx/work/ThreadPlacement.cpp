#include "work/ThreadPlacement.h"

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

namespace tarnpcx {

#ifdef __linux__

void moveOffThisCpu(std::thread& thread) {
    cpu_set_t others;
    CPU_ZERO(&others);
    const int here = ::sched_getcpu();
    if (::sched_getaffinity(0, sizeof others, &others) != 0) {
        return;
    }
    if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &others)) {
        return;
    }
    CPU_CLR(here, &others);
    if (CPU_COUNT(&others) > 0) {
        (void)::pthread_setaffinity_np(thread.native_handle(), sizeof others, &others);
    }
}

#else

void moveOffThisCpu(std::thread&) {}

#endif

}  // namespace tarnpcx
