#ifndef TARNPCX_TOOL_PNG_FILTER_ROWS_H
#define TARNPCX_TOOL_PNG_FILTER_ROWS_H

// The row filters' portable code: the baseline build's (PngFilter.cpp),
// and the AVX2 build's for what its vectors leave (PngFilterAvx2.cpp).
// Everything here has internal linkage, so no build's copy can stand in
// for another's.

#include <cstdlib>
#include <cstring>

#include "output/png/PngFilter.h"

namespace tarnpcx {
namespace {

enum : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Each predictor as a plain loop over all bytes with no branch on the data,
// so the compiler vectorises it; the first `step` bytes have no left
// neighbour, which reads as 0.
inline int paeth(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

inline uint8_t predicted(uint8_t kind, const uint8_t* row, const uint8_t* prior, std::size_t i, std::size_t step) {
    const int a = i >= step ? row[i - step] : 0;
    const int b = prior[i];
    const int c = i >= step ? prior[i - step] : 0;
    switch (kind) {
        case kSub: return static_cast<uint8_t>(a);
        case kUp: return static_cast<uint8_t>(b);
        case kAverage: return static_cast<uint8_t>((a + b) >> 1);
        case kPaeth: return static_cast<uint8_t>(paeth(a, b, c));
        default: return 0;
    }
}

// The sum of |signed residual| the adaptive choice ranks by.
template <uint8_t Kind>
uint64_t cost(const uint8_t* row, const uint8_t* prior, std::size_t bytes, std::size_t step) {
    uint64_t sum = 0;
    for (std::size_t i = 0; i < step && i < bytes; ++i) {
        sum += static_cast<uint64_t>(std::abs(static_cast<int8_t>(row[i] - predicted(Kind, row, prior, i, step))));
    }
    for (std::size_t i = step; i < bytes; ++i) {
        int p = 0;
        if constexpr (Kind == kNone) p = 0;
        if constexpr (Kind == kSub) p = row[i - step];
        if constexpr (Kind == kUp) p = prior[i];
        if constexpr (Kind == kAverage) p = (row[i - step] + prior[i]) >> 1;
        if constexpr (Kind == kPaeth) p = paeth(row[i - step], prior[i], prior[i - step]);
        sum += static_cast<uint64_t>(std::abs(static_cast<int8_t>(static_cast<uint8_t>(row[i] - p))));
    }
    return sum;
}

template <uint8_t Kind>
void apply(const uint8_t* row, const uint8_t* prior, std::size_t bytes, std::size_t step, uint8_t* out) {
    for (std::size_t i = 0; i < step && i < bytes; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - predicted(Kind, row, prior, i, step));
    }
    for (std::size_t i = step; i < bytes; ++i) {
        int p = 0;
        if constexpr (Kind == kSub) p = row[i - step];
        if constexpr (Kind == kUp) p = prior[i];
        if constexpr (Kind == kAverage) p = (row[i - step] + prior[i]) >> 1;
        if constexpr (Kind == kPaeth) p = paeth(row[i - step], prior[i], prior[i - step]);
        out[i] = static_cast<uint8_t>(row[i] - p);
    }
}

inline void filterRowWith(RowFilter filter, const uint8_t* row, const uint8_t* prior, std::size_t bytes, std::size_t step,
               uint8_t* out) {
    uint8_t kind = kNone;
    if (filter == RowFilter::Adaptive) {
        const uint64_t costs[5] = {cost<kNone>(row, prior, bytes, step), cost<kSub>(row, prior, bytes, step),
                                   cost<kUp>(row, prior, bytes, step), cost<kAverage>(row, prior, bytes, step),
                                   cost<kPaeth>(row, prior, bytes, step)};
        for (uint8_t k = 1; k < 5; ++k) {
            if (costs[k] < costs[kind]) kind = k;
        }
    }
    out[0] = kind;
    switch (kind) {
        case kSub: apply<kSub>(row, prior, bytes, step, out + 1); break;
        case kUp: apply<kUp>(row, prior, bytes, step, out + 1); break;
        case kAverage: apply<kAverage>(row, prior, bytes, step, out + 1); break;
        case kPaeth: apply<kPaeth>(row, prior, bytes, step, out + 1); break;
        default: std::memcpy(out + 1, row, bytes); break;
    }
}

}  // namespace
}  // namespace tarnpcx

#endif
