/*
 * Hands out a block from moduleAllocate filled with zeros, or null when that fails.
 */
#include <cstring>

#include "ModuleAllocator.h"

void* moduleAllocateZeroed(std::size_t bytes) noexcept {
    void* block = moduleAllocate(bytes);
    if (block != nullptr) {
        std::memset(block, 0, bytes);
    }
    return block;
}
