/*
 * Counts the module's allocations and live blocks in global atomics, and returns null for the one
 * allocation whose index matches gFailAt.
 */
#include "CountingAllocator.h"

#include <atomic>
#include <cstdlib>

#include "ModuleAllocator.h"

namespace {
std::atomic<long> gAllocations{0};
std::atomic<long> gFailAt{-1};
std::atomic<long> gLive{0};
}  // namespace

namespace countingallocator {
void failAt(long index) { gFailAt = index; }
void reset() {
    gAllocations = 0;
    // No index is ever -1. gLive is kept, since blocks may outlive a reset.
    gFailAt = -1;
}
long allocationsSinceReset() { return gAllocations; }
long liveBlocks() { return gLive; }
}  // namespace countingallocator

void* moduleAllocate(std::size_t bytes) noexcept {
    const long index = gAllocations++;
    if (index == gFailAt) {
        return nullptr;
    }
    // Zero bytes become one, so null always means failure.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr) {
        ++gLive;
    }
    return block;
}

void moduleRelease(void* block) noexcept {
    if (block != nullptr) {
        --gLive;
        std::free(block);
    }
}
