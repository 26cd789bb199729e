#ifndef TARNPCX_VECTOR_SPANS_BODY_H
#define TARNPCX_VECTOR_SPANS_BODY_H

// The span decoder, included by each translation unit that compiles it for
// one instruction set. Everything here has internal linkage so that the
// copies built with different instruction sets never stand in for each other.

#include <cstring>

#include "VectorSpans.h"

#include <emmintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif
#ifdef __SSSE3__
#include <tmmintrin.h>
#endif

namespace {

#ifdef __SSSE3__
// Shuffles that keep the bytes of an 8-byte half whose mask bit is clear, in
// order, from the low or the high half of a 16-byte chunk.
struct CompressTables {
    alignas(16) uint8_t low[256][16];
    alignas(16) uint8_t high[256][16];
    uint8_t kept[256];
    constexpr CompressTables() : low{}, high{}, kept{} {
        for (int mask = 0; mask < 256; ++mask) {
            int n = 0;
            for (int j = 0; j < 8; ++j) {
                if ((mask >> j & 1) == 0) {
                    low[mask][n] = static_cast<uint8_t>(j);
                    high[mask][n] = static_cast<uint8_t>(j + 8);
                    ++n;
                }
            }
            for (int j = n; j < 16; ++j) {
                low[mask][j] = 0x80;
                high[mask][j] = 0x80;
            }
            kept[mask] = static_cast<uint8_t>(n);
        }
    }
};
constexpr CompressTables kCompress{};
#endif

inline std::size_t lowestSetBit64(uint64_t mask) noexcept {
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanForward64(&index, mask);
    return static_cast<std::size_t>(index);
#else
    return static_cast<std::size_t>(__builtin_ctzll(mask));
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

#ifdef __SSSE3__
// One bit per byte of in[0, 64): set where the byte equals value.
inline uint64_t equalByteMask(const uint8_t* in, __m128i value) noexcept {
    uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * part));
        mask |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, value))))
                << (16 * part);
    }
    return mask;
}

// Which high bytes of a block that starts on a token are markers: in each
// chain of consecutive high bytes, markers and their values alternate from
// the chain's first byte. Adding each even-placed chain start to the chains
// clears exactly the chains that start on an even position.
inline uint64_t markerMask(uint64_t high) noexcept {
    constexpr uint64_t kEven = 0x5555555555555555ull;
    const uint64_t starts = high & ~(high << 1);
    const uint64_t carried = high + (starts & kEven);
    return (high & ~carried & kEven) | (high & carried & ~kEven);
}

#endif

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
template <bool Compress>
inline void decodeSpans(SpanCursor& cursor) noexcept {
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
#ifdef __SSSE3__
        uint64_t markers = 0;
        uint64_t longerRuns = 0;  // markers other than a run of one
        if constexpr (Compress) {
            markers = markerMask(high);
            longerRuns = markers & ~equalByteMask(block, _mm_set1_epi8(static_cast<char>(0xC1)));
        }
#endif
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
            uint8_t* const dst = rowStart + written;
            const uint64_t ahead = high >> at;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at)));
#ifdef __SSSE3__
            if constexpr (Compress) {
                // Sixteen bytes whose markers all stand for one byte decode to
                // the bytes with the markers taken out. A marker on the last
                // byte is left for the next step, which reaches its value.
                if (at <= kInputBlock - 16 && (ahead & 0xFFFFu) != 0 && ((longerRuns >> at) & 0x7FFFu) == 0) {
                    const unsigned marks = static_cast<unsigned>(markers >> at) & 0xFFFFu;
                    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at));
                    const unsigned lowMarks = marks & 0xFFu;
                    const unsigned highMarks = marks >> 8;
                    const std::size_t lowKept = kCompress.kept[lowMarks];
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst),
                                     _mm_shuffle_epi8(chunk, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                                 kCompress.low[lowMarks]))));
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + lowKept),
                                     _mm_shuffle_epi8(chunk, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                                 kCompress.high[highMarks]))));
                    written += lowKept + kCompress.kept[highMarks];
                    at += 16 - (marks >> 15);
                    continue;
                }
            }
#endif
            if ((ahead & 0xFFFFu) == 0) {
                // Sixteen literals, or fewer up to the end of the block.
                const std::size_t take = kInputBlock - at < 16 ? kInputBlock - at : 16;
                at += take;
                written += take;
                continue;
            }
            const std::size_t span = lowestSetBit64(ahead);
            const uint8_t* const marker = block + at + span;
            const std::size_t length = marker[0] & 0x3Fu;
            const __m128i fill = _mm_set1_epi8(static_cast<char>(marker[1]));
            uint8_t* const run = dst + span;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(run), fill);
            if (length > 16) {
                // Longer runs are filled exactly: overlapping stores, the last ending at the run's end.
                if (length > 32) _mm_storeu_si128(reinterpret_cast<__m128i*>(run + 16), fill);
                if (length > 48) _mm_storeu_si128(reinterpret_cast<__m128i*>(run + 32), fill);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(run + length - 16), fill);
            }
            at += span + 2;
            written += span + length;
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
}  // namespace

#endif
