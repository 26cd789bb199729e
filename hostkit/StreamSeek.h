#ifndef TARNPCX_HOSTKIT_STREAM_SEEK_H
#define TARNPCX_HOSTKIT_STREAM_SEEK_H

// Where a host stream's seek(offset, origin) lands, for every stream of
// ours that keeps its own position.

#include <cstdint>

namespace hostkit {

// origin 0 counts from the start, 1 from `position`, 2 from `length`; false
// for any other origin. The caller still checks the target's bounds.
inline bool seekTarget(int64_t position, int64_t length, int32_t offset, int32_t origin, int64_t& target) noexcept {
    int64_t base = 0;
    if (origin == 1) {
        base = position;
    } else if (origin == 2) {
        base = length;
    } else if (origin != 0) {
        return false;
    }
    target = base + offset;
    return true;
}

}  // namespace hostkit

#endif
