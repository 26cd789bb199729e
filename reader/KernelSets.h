#ifndef TARNPCX_KERNEL_SETS_H
#define TARNPCX_KERNEL_SETS_H

#include <cstdint>

#include "PlaneConversion.h"
#include "VectorSpans.h"

// Everything a reader runs per row that has forms for several instruction
// sets, taken together so that open picks them all at once. The portable
// set (no span decoder, the plain conversions) is the reference the others
// are held to.
struct KernelSet {
    const char* name;
    SpanDecoder spans;  // null: the codec's byte loop does the whole row
    decltype(&mergeBitPlanes) merge;
    decltype(&interleaveRgbPlanes) interleave;
    decltype(&unpackPackedPixels) unpack;
};

// Every set this build holds, portable first and each wider than the last,
// whether or not this processor runs it.
int32_t builtKernelSetCount() noexcept;
const KernelSet& builtKernelSet(int32_t index) noexcept;
bool processorRuns(const KernelSet& set) noexcept;
const KernelSet& portableKernelSet() noexcept;
// The widest set the processor runs; the portable one in a build made to
// stand in for processors without these vectors.
const KernelSet& fastestKernelSet() noexcept;

#endif
