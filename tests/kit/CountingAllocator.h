#ifndef TARNPCX_TESTS_COUNTING_ALLOCATOR_H
#define TARNPCX_TESTS_COUNTING_ALLOCATOR_H

#include <cstddef>

// The module allocator tests link in place of the system one: it counts
// allocations, tracks blocks still held, and can fail a chosen allocation.
namespace countingallocator {

// Fail the allocation with this index (0 = the next one), counted from reset().
void failAt(long index);
void reset();
long allocationsSinceReset();
long liveBlocks();

}  // namespace countingallocator

#endif
