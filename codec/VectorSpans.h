#ifndef TARNPCX_VECTOR_SPANS_H
#define TARNPCX_VECTOR_SPANS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define TARNPCX_HAVE_SSE2 1
#include <emmintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif
#endif

// Where the compressed and decoded streams stand; decodeSpansSse2 advances it.
struct SpanCursor {
    const uint8_t* input;
    std::size_t available;  // compressed bytes at input
    uint8_t* out;
    std::size_t remaining;  // bytes the row still needs
};

#ifdef TARNPCX_HAVE_SSE2
constexpr bool kHaveVectorSpans = true;

inline unsigned lowestSetBit64(uint64_t mask) noexcept {
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanForward64(&index, mask);
    return static_cast<unsigned>(index);
#else
    return static_cast<unsigned>(__builtin_ctzll(mask));
#endif
}

// One bit per byte of in[0, 64): set where both top bits are.
inline uint64_t highByteMask(const uint8_t* in, __m128i topBits) noexcept {
    uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * part));
        const unsigned bits =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(bytes, topBits), topBits)));
        mask |= static_cast<uint64_t>(bits) << (16 * part);
    }
    return mask;
}

// Decodes the bulk of a row, stopping while the end of the input or of the
// row is still some way off so that the exact byte loop finishes the line
// (and any run that crosses into the next row).
//
// Markers are located from a bit mask of 64 input bytes, so finding the next
// token costs a shift and a bit scan. Each step stores sixteen input bytes
// before it knows where the literal span ends, and fills short runs with a
// sixteen-byte store, so up to sixteen bytes past the decoded position may
// hold bytes that a later step replaces. Those positions must keep what the
// caller's buffer held if the input then ends, so the loop carries the
// original bytes of a window ahead of the write position and puts them back
// when it stops.
inline void decodeSpansSse2(SpanCursor& cursor) noexcept {
    constexpr std::size_t kInputBlock = 64;
    constexpr std::size_t kInputReach = kInputBlock + 16;  // a step at the block's last byte loads sixteen
    constexpr std::size_t kOutputReach = 128;              // a step's stores, and the window of original bytes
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
    const __m128i topBits = _mm_set1_epi8(static_cast<char>(0xC0));

    while (consumed <= inputLimit && written <= outputLimit) {
        const uint8_t* const block = inputStart + consumed;
        const uint64_t high = highByteMask(block, topBits);
        std::size_t at = 0;  // token start within the block; a marker on byte 63 ends it at 65
        while (at < kInputBlock && written <= outputLimit) {
            while (written - windowStart >= 64) {
                windowStart += 64;
                for (int i = 0; i < 4; ++i) {
                    w[i] = w[i + 4];
                    w[i + 4] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowStart + windowStart + 64 + 16 * i));
                }
            }
            const uint64_t ahead = high >> at;
            const std::size_t span = ahead != 0 ? lowestSetBit64(ahead) : kInputBlock - at;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rowStart + written),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at)));
            if (ahead == 0 || span >= 16) {
                const std::size_t take = span < 16 ? span : 16;
                at += take;
                written += take;
                continue;
            }
            const std::size_t length = block[at + span] & 0x3Fu;
            const __m128i fill = _mm_set1_epi8(static_cast<char>(block[at + span + 1]));
            at += span + 2;
            written += span;
            uint8_t* run = rowStart + written;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(run), fill);
            if (length > 16) {
                // Longer runs are filled exactly: overlapping stores, the last ending at the run's end.
                if (length > 32) _mm_storeu_si128(reinterpret_cast<__m128i*>(run + 16), fill);
                if (length > 48) _mm_storeu_si128(reinterpret_cast<__m128i*>(run + 32), fill);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(run + length - 16), fill);
            }
            written += length;
        }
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
#else
constexpr bool kHaveVectorSpans = false;

inline void decodeSpansSse2(SpanCursor&) noexcept {}
#endif

#endif
