#ifndef TARNPCX_SPAN_STEPS_H
#define TARNPCX_SPAN_STEPS_H

// The mask-step span decoder: from a block's marker mask, one token (or
// sixteen literals) per step, with SSE2 stores. Compiled into each
// instruction set's decoder, where it finishes the rows the block decoder
// leaves, and on its own for the SSE2 baseline.

#include <cstring>

#include "SpanMasks.h"
#include "VectorSpans.h"

#ifdef TARNPCX_PLANTED_FAULT
#include "PlantedFault.h"
#endif

namespace {

constexpr std::size_t kInputReach = kInputBlock + 16;  // a step at the block's last byte loads sixteen
constexpr std::size_t kOutputReach = 128;              // a step's stores, and the window of original bytes

// Input bytes one step consumed and row bytes it decoded.
struct Step {
    std::size_t taken;
    std::size_t made;
};

// Fills a run with one sixteen-byte store, or exactly with overlapping
// stores, the last ending at the run's end, when it is longer.
inline void fillRun(uint8_t* run, std::size_t length, uint8_t value) noexcept {
    const __m128i fill = _mm_set1_epi8(static_cast<char>(value));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(run), fill);
    if (length > 16) {
        if (length > 32) _mm_storeu_si128(reinterpret_cast<__m128i*>(run + 16), fill);
        if (length > 48) _mm_storeu_si128(reinterpret_cast<__m128i*>(run + 32), fill);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(run + length - 16), fill);
    }
}

// Decodes the token at `at` and what follows it into dst: sixteen literals
// (fewer at the block's end), or a literal stretch and the run ending it. It
// stores up to sixteen bytes past what it made, which a later step replaces.
inline Step decodeStep(const uint8_t* block, uint64_t high, std::size_t at, uint8_t* dst) noexcept {
    const uint64_t ahead = high >> at;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at)));
    if ((ahead & 0xFFFFu) == 0) {
        const std::size_t take = kInputBlock - at < 16 ? kInputBlock - at : 16;
        return Step{take, take};
    }
    const std::size_t span = lowestSetBit64(ahead);
    const uint8_t* const marker = block + at + span;
    const std::size_t length = marker[0] & 0x3Fu;
    fillRun(dst + span, length, marker[1]);
#ifdef TARNPCX_PLANTED_FAULT
    if (span > 0 && plantedFaultStrikes(marker[0], marker[1])) dst[span - 1] ^= 0x01;
#endif
    return Step{span + 2, span + length};
}

// Decodes the bulk of a row, stopping while the end of the input or of the
// row is still some way off so that the tail below and the exact byte loop
// finish the line (and any run that crosses into the next row).
//
// Markers are located from a bit mask of 64 input bytes, so finding the next
// token costs a shift and a bit scan. Each step stores sixteen input bytes
// before it knows where the literal stretch ends, and fills short runs with a
// sixteen-byte store, so up to sixteen bytes past the decoded position may
// hold bytes that a later step replaces. Those positions must keep what the
// caller's buffer held if the input then ends, so the loop carries the
// original bytes of a window ahead of the write position and puts them back
// when it stops.
inline void decodeBulk(SpanCursor& cursor) noexcept {
    if (cursor.available < kInputReach || cursor.remaining < kOutputReach) {
        return;
    }
    const uint8_t* const inputStart = cursor.input;
    uint8_t* const rowStart = cursor.out;
    const std::size_t inputLimit = cursor.available - kInputReach;  // block starts allowed
    const std::size_t outputLimit = cursor.remaining - kOutputReach;  // step starts allowed
    std::size_t consumed = 0;
    std::size_t written = 0;

    // Original bytes of [windowStart, windowStart + 128); a step starts below windowStart + 64.
    std::size_t windowStart = 0;
    __m128i w[8];
    for (int i = 0; i < 8; ++i) {
        w[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowStart + 16 * i));
    }

    while (consumed <= inputLimit && written <= outputLimit) {
        const uint8_t* const block = inputStart + consumed;
        const uint64_t high = highByteMask(block, _mm_set1_epi8(static_cast<char>(0xC0)));
        std::size_t at = 0;  // token start within the block; a marker on byte 63 ends it at 65
        do {
            if (written - windowStart >= 64) {
                do {
                    windowStart += 64;
                    for (int i = 0; i < 4; ++i) {
                        w[i] = w[i + 4];
                        w[i + 4] =
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowStart + windowStart + 64 + 16 * i));
                    }
                } while (written - windowStart >= 64);
            }
            const Step step = decodeStep(block, high, at, rowStart + written);
            at += step.taken;
            written += step.made;
        } while (at < kInputBlock && written <= outputLimit);
        consumed += at;
    }

    // Positions at or past the write position that a store touched lie below windowStart + 128.
    const std::size_t intoWindow = written - windowStart;
    if (intoWindow < 128) {
        alignas(16) uint8_t original[128];
        for (int i = 0; i < 8; ++i) {
            _mm_store_si128(reinterpret_cast<__m128i*>(original + 16 * i), w[i]);
        }
        const std::size_t back = 128 - intoWindow < 16 ? 128 - intoWindow : 16;
        std::memcpy(rowStart + written, original + intoWindow, back);
    }
    cursor.input = inputStart + consumed;
    cursor.available -= consumed;
    cursor.out = rowStart + written;
    cursor.remaining -= written;
}

// Decodes the last stretch of a row, too short for the bulk loop's reach,
// into a scratch buffer where stores past the row's end are harmless, and
// copies what it made into the row. A step that would reach the row's end is
// not taken: the byte loop finishes the last span or split run, and leaves a
// zero-length run just past the row's end for the next line.
inline void decodeTail(SpanCursor& cursor) noexcept {
    if (cursor.remaining == 0 || cursor.remaining > kOutputReach || cursor.available < kInputReach) {
        return;
    }
    // A step starts below the row's end and stores less than 96 bytes on.
    alignas(16) uint8_t scratch[kOutputReach + 96];
    const std::size_t inputLimit = cursor.available - kInputReach;
    std::size_t consumed = 0;
    std::size_t written = 0;
    bool fits = true;
    while (fits && consumed <= inputLimit) {
        const uint8_t* const block = cursor.input + consumed;
        const uint64_t high = highByteMask(block, _mm_set1_epi8(static_cast<char>(0xC0)));
        std::size_t at = 0;
        do {
            const Step step = decodeStep(block, high, at, scratch + written);
            fits = written + step.made < cursor.remaining;
            if (!fits) break;
            at += step.taken;
            written += step.made;
        } while (at < kInputBlock);
        consumed += at;
    }
    std::memcpy(cursor.out, scratch, written);
    cursor.input += consumed;
    cursor.available -= consumed;
    cursor.out += written;
    cursor.remaining -= written;
}

inline void decodeSteps(SpanCursor& cursor) noexcept {
    decodeBulk(cursor);
    decodeTail(cursor);
}

}  // namespace

#endif
