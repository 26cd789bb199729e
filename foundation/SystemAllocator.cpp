// The allocator the shipped module links: the system heap, behind the seam
// that lets tests link a failing one instead.
#include <cstdlib>

#include "ModuleAllocator.h"

void* moduleAllocate(std::size_t bytes) noexcept {
    // A zero-byte request still yields a distinct block, so null always means failure.
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void moduleRelease(void* block) noexcept { std::free(block); }
