#ifndef TARNPCX_SPAN_MASKS_H
#define TARNPCX_SPAN_MASKS_H

// What the span decoders find tokens with: a bit per byte of a 64-byte
// block of input. Included by the translation units that compile a decoder
// for one instruction set; internal linkage keeps the copies apart.

#include <cstddef>
#include <cstdint>

#include <emmintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif
#ifdef __AVX2__
#include <immintrin.h>
#endif

namespace {

constexpr std::size_t kInputBlock = 64;

inline std::size_t lowestSetBit64(uint64_t mask) noexcept {
#if defined(_MSC_VER) && !defined(__clang__) && defined(_M_X64)
    unsigned long index;
    _BitScanForward64(&index, mask);
    return static_cast<std::size_t>(index);
#elif defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    if (_BitScanForward(&index, static_cast<unsigned long>(mask)) != 0) return static_cast<std::size_t>(index);
    _BitScanForward(&index, static_cast<unsigned long>(mask >> 32));
    return static_cast<std::size_t>(index) + 32;
#else
    return static_cast<std::size_t>(__builtin_ctzll(mask));
#endif
}

// One bit per byte of in[0, 64): set where both top bits are.
inline uint64_t highByteMask(const uint8_t* in, __m128i topBits) noexcept {
#ifdef __AVX2__
    const __m256i top = _mm256_broadcastsi128_si256(topBits);
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32));
    const auto marked = [&](__m256i bytes) {
        return static_cast<uint64_t>(
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(bytes, top), top))));
    };
    return marked(low) | marked(high) << 32;
#else
    uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * part));
        const unsigned bits =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(bytes, topBits), topBits)));
        mask |= static_cast<uint64_t>(bits) << (16 * part);
    }
    return mask;
#endif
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

}  // namespace

#endif
