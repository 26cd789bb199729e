#ifndef TARNPCX_SPAN_BLOCKS_H
#define TARNPCX_SPAN_BLOCKS_H

// The block span decoder: a whole 64-byte block of input at a time, its
// bytes other than markers packed together with shuffles. Needs SSSE3;
// with AVX2 (and BMI2, POPCNT) its masks, copies and fills go 32 bytes wide.

#ifndef __SSSE3__
#error "the block decoder is compiled with SSSE3 or wider"
#endif

#include <cstring>

#include <tmmintrin.h>

#include "SpanMasks.h"
#include "VectorSpans.h"

#ifdef TARNPCX_PLANTED_FAULT
#include "PlantedFault.h"
#endif

namespace {

// Shuffles that keep the bytes of an 8-byte group whose mask bit is clear,
// in order, and how many they keep.
struct CompressTables {
    alignas(16) uint8_t low[256][16];
    uint8_t kept[256];
    constexpr CompressTables() : low{}, kept{} {
        for (int mask = 0; mask < 256; ++mask) {
            int n = 0;
            for (int j = 0; j < 8; ++j) {
                if ((mask >> j & 1) == 0) {
                    low[mask][n] = static_cast<uint8_t>(j);
                    ++n;
                }
            }
            for (int j = n; j < 16; ++j) {
                low[mask][j] = 0x80;
            }
            kept[mask] = static_cast<uint8_t>(n);
        }
    }
};
constexpr CompressTables kCompress{};

// One bit per byte of in[0, 64): set where the byte equals value.
inline uint64_t equalByteMask(const uint8_t* in, __m128i value) noexcept {
#ifdef __AVX2__
    const __m256i wanted = _mm256_broadcastsi128_si256(value);
    const auto matches = [&](const uint8_t* at) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, wanted))));
    };
    return matches(in) | matches(in + 32) << 32;
#else
    uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * part));
        mask |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, value))))
                << (16 * part);
    }
    return mask;
#endif
}

inline void copy64(uint8_t* dst, const uint8_t* src) noexcept {
#ifdef __AVX2__
    for (int i = 0; i < 2; ++i) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32 * i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32 * i)));
    }
#else
    for (int i = 0; i < 4; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * i)));
    }
#endif
}

// Fills a run of up to 63 bytes and stores at most 64 bytes: the second half
// only for the rare run longer than 32.
inline void fillBlockRun(uint8_t* dst, std::size_t length, uint8_t value) noexcept {
#ifdef __AVX2__
    const __m256i wide = _mm256_set1_epi8(static_cast<char>(value));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), wide);
    if (length > 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), wide);
#else
    const __m128i fill = _mm_set1_epi8(static_cast<char>(value));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), fill);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), fill);
    if (length > 32) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), fill);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48), fill);
    }
#endif
}

inline void copy16(uint8_t* dst, const uint8_t* src) noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
}

// Copies exactly n bytes: the row past them must keep what it holds. Long
// copies go into rows and ask for the line 4 KiB ahead, as the AVX-512
// decoder does: an 8000 x 8000 screenshot's row copies outpace the
// hardware's prefetch (AVX2 set 5.3 -> 4.6 ms there, photographs the same).
inline void copyExact(uint8_t* dst, const uint8_t* src, std::size_t n) noexcept {
    if (n < 16) {
        std::memcpy(dst, src, n);
        return;
    }
    if (n > 64) {
        for (std::size_t i = 0; n - i > 64; i += 64) {
            _mm_prefetch(reinterpret_cast<const char*>(dst + i) + 4096, _MM_HINT_T0);
            copy64(dst + i, src + i);
        }
        copy64(dst + n - 64, src + n - 64);
        return;
    }
    // Four overlapping stores cover any length from 16 to 64 without a branch on it.
    const std::size_t last = n - 16;
    copy16(dst, src);
    copy16(dst + (last < 16 ? last : 16), src + (last < 16 ? last : 16));
    copy16(dst + (last < 32 ? last : 32), src + (last < 32 ? last : 32));
    copy16(dst + last, src + last);
}

// Byte g of the result: how many bytes of groups 0 to g-1 (8 bytes each) of
// a 64-byte block are not marked, for a mask with one bit per byte.
inline uint64_t packedGroupStarts(uint64_t marks) noexcept {
    const __m128i bits = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&marks));
    const __m128i nibbleCounts = _mm_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m128i lowNibbles = _mm_set1_epi8(0x0F);
    const __m128i marked = _mm_add_epi8(_mm_shuffle_epi8(nibbleCounts, _mm_and_si128(bits, lowNibbles)),
                                        _mm_shuffle_epi8(nibbleCounts, _mm_and_si128(_mm_srli_epi16(bits, 4), lowNibbles)));
    const __m128i unmarked = _mm_sub_epi8(_mm_set1_epi8(8), marked);
    __m128i sums = _mm_slli_si128(unmarked, 1);
    sums = _mm_add_epi8(sums, _mm_slli_si128(sums, 1));
    sums = _mm_add_epi8(sums, _mm_slli_si128(sums, 2));
    sums = _mm_add_epi8(sums, _mm_slli_si128(sums, 4));
    uint64_t starts;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&starts), sums);
    return starts;
}

// How many bytes before `at` in a block are not marked.
inline std::size_t packedBefore(uint64_t marks, std::size_t at, const uint8_t* groupStart) noexcept {
#if defined(__BMI2__) && defined(__POPCNT__) && defined(__x86_64__)
    (void)groupStart;
    return at - static_cast<std::size_t>(_mm_popcnt_u64(_bzhi_u64(marks, static_cast<unsigned>(at))));
#elif defined(__BMI2__) && defined(__POPCNT__)
    // 32-bit x86 has only the 32-bit forms: the low half's count (all of it
    // once at passes 32, as bzhi keeps every bit for an index of 32 or more)
    // plus the high half's below at - 32.
    (void)groupStart;
    const auto index = static_cast<unsigned>(at);
    const unsigned low = _bzhi_u32(static_cast<uint32_t>(marks), index);
    const unsigned high = _bzhi_u32(static_cast<uint32_t>(marks >> 32), index < 32 ? 0u : index - 32);
    return at - static_cast<std::size_t>(_mm_popcnt_u32(low) + _mm_popcnt_u32(high));
#else
    const std::size_t group = at >> 3;
    const unsigned before = (static_cast<unsigned>(marks >> (8 * group)) | (0xFFu << (at & 7))) & 0xFFu;
    return groupStart[group] + kCompress.kept[before];
#endif
}

// Where in a block packed byte k came from: the k-th byte whose bit is clear
// in `marks`; `starts` is packedGroupStarts(marks).
inline std::size_t keptByteAt(uint64_t marks, std::size_t k, uint64_t starts) noexcept {
#if defined(__BMI2__) && defined(__x86_64__)
    (void)starts;
    return lowestSetBit64(_pdep_u64(1ull << k, ~marks));
#else
    // The last group that starts at or before k (the starts rise with the
    // group and are below 128, so one subtraction compares all eight).
    constexpr uint64_t kTop = 0x8080808080808080ull;
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    const uint64_t atMost = ~((starts | kTop) - (k + 1) * kOnes) & kTop;
    const std::size_t group = static_cast<std::size_t>(63 - __builtin_clzll(atMost)) >> 3;
    const unsigned groupMarks = static_cast<unsigned>(marks >> (8 * group)) & 0xFFu;
    const std::size_t within = k - static_cast<std::size_t>(starts >> (8 * group) & 0xFFu);
    return 8 * group + kCompress.low[groupMarks][within];
#endif
}

// in[0, 64) with each byte whose bit is set in `take` replaced by the byte
// after it; in[64] must be readable.
inline void takeNextWhere(const uint8_t* in, uint64_t take, uint8_t* dst) noexcept {
#ifdef __AVX2__
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                            2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bitOf = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    for (int half = 0; half < 2; ++half) {
        const __m256i bits =
            _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(take >> (32 * half)))), spread);
        const __m256i where = _mm256_cmpeq_epi8(_mm256_and_si256(bits, bitOf), bitOf);
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * half));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * half + 1));
        _mm256_store_si256(reinterpret_cast<__m256i*>(dst + 32 * half), _mm256_blendv_epi8(here, next, where));
    }
#else
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    const __m128i bitOf = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    for (int part = 0; part < 4; ++part) {
        const __m128i bits = _mm_shuffle_epi8(
            _mm_cvtsi32_si128(static_cast<int>(static_cast<uint32_t>(take >> (16 * part)) & 0xFFFFu)), spread);
        const __m128i where = _mm_cmpeq_epi8(_mm_and_si128(bits, bitOf), bitOf);
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * part));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * part + 1));
        _mm_store_si128(reinterpret_cast<__m128i*>(dst + 16 * part),
                        _mm_or_si128(_mm_and_si128(where, next), _mm_andnot_si128(where, here)));
    }
#endif
}

// Runs of two kept among the packed bytes, and blocks without a longer run
// packed straight into their staging. Both pay on x86-64; on 32-bit x86,
// with eight registers of each kind, the extra live values they need cost
// the photo kinds more than they save.
#if defined(__x86_64__) || defined(_M_X64)
constexpr bool kPairsPacked = true;
constexpr bool kPackStraight = true;
#else
constexpr bool kPairsPacked = false;
constexpr bool kPackStraight = false;
#endif

// Most a 64-byte block can decode to (32 runs of 63), and the 64 bytes a
// fill or copy may store past the end of what was made.
constexpr std::size_t kBlockOutputMax = 32 * 63 + 64;

// Decodes whole 64-byte blocks up to the row's end, which it finishes in the
// block that holds it, leaving the rest of the row to the exact paths only
// when the input runs short. A block's bytes other than markers are first packed together with
// shuffles; what lies between two runs longer than one byte is then one
// copy, and each such run one fill. All of this is staged in a buffer where
// stores past the end are harmless, and then copied exactly into the row:
// bytes the row has not reached keep what the caller's buffer held.
inline void decodeBlocks(SpanCursor& cursor) noexcept {
    alignas(16) uint8_t kept[128] = {};  // copies read up to 64 bytes past the packed bytes
    // A block is copied into the row one block later, from the other
    // buffer: reading back bytes just stored in pieces would wait for the
    // stores to land.
    alignas(16) uint8_t stage[2][kBlockOutputMax];
    uint8_t* staged = stage[0];
    uint8_t* copyTo = nullptr;
    std::size_t copyCount = 0;
    const __m128i topBits = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i runOfOne = _mm_set1_epi8(static_cast<char>(0xC1));
    const __m128i runOfTwo = _mm_set1_epi8(static_cast<char>(0xC2));
    const uint8_t* in = cursor.input;
    std::size_t available = cursor.available;
    uint8_t* out = cursor.out;
    std::size_t remaining = cursor.remaining;
    // One byte beyond the block is read for runs of two.
    while (remaining != 0 && available > kInputBlock) {
        const uint64_t markers = markerMask(highByteMask(in, topBits));
        // A marker on the last byte has its value in the next block, which it starts.
        const uint64_t lastMarker = markers >> 63;
        // A run of two is its value twice: its marker takes the value's
        // place and both bytes are kept, so the packed bytes are already its
        // output. A marker that is dropped either repeats nothing or is one
        // of the rarer longer runs filled below.
        uint64_t pairs = 0;
        const uint8_t* source = in;
        alignas(32) uint8_t withPairs[kInputBlock];
        if (kPairsPacked) {
            pairs = markers & equalByteMask(in, runOfTwo) & ~(1ull << 63);
            takeNextWhere(in, pairs, withPairs);
            source = withPairs;
        }
        const uint64_t dropped = markers & ~pairs;
        const uint64_t runs = dropped & ~equalByteMask(in, runOfOne) & ~(lastMarker << 63);

        // Where each 8-byte group's bytes go once packed, from the markers
        // counted in all groups at once, so that no group waits for the one before.
        alignas(8) uint8_t groupStart[8];
        const uint64_t starts = packedGroupStarts(dropped);
        std::memcpy(groupStart, &starts, sizeof groupStart);
        // Without a longer run the packed bytes are the block's output.
        uint8_t* const packTo = kPackStraight && runs == 0 ? staged : kept;
        for (int g = 0; g < 8; ++g) {
            const unsigned marks = static_cast<unsigned>(dropped >> (8 * g)) & 0xFFu;
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + 8 * g));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(packTo + static_cast<std::size_t>(starts >> (8 * g) & 0xFFu)),
                             _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(kCompress.low[marks]))));
        }
        const std::size_t packed = (starts >> 56) + kCompress.kept[dropped >> 56];

        uint8_t* o = staged + packed;
        if (!kPackStraight || runs != 0) {
            o = staged;
            std::size_t from = 0;  // packed bytes before this are placed
            for (uint64_t pending = runs; pending != 0; pending &= pending - 1) {
                const std::size_t marker = lowestSetBit64(pending);
                const std::size_t value = packedBefore(dropped, marker, groupStart);  // where the run's value was packed
                copy64(o, kept + from);
                o += value - from;
                const std::size_t length = in[marker] & 0x3Fu;
#ifdef TARNPCX_PLANTED_FAULT
                if (o > staged && plantedFaultStrikes(in[marker], in[marker + 1])) o[-1] ^= 0x01;
#endif
                fillBlockRun(o, length, in[marker + 1]);
                o += length;
                from = value + 1;
            }
            copy64(o, kept + from);
            o += packed - from;
        }

        std::size_t n = static_cast<std::size_t>(o - staged);
        std::size_t taken = kInputBlock - lastMarker;
        if (n >= remaining) {
            // The row ends in this block: find the token that makes its last
            // byte and stop after it, splitting a run as the byte loop would.
            // Runs of nothing after that byte stay for the next row.
            std::size_t before = 0;  // output of the tokens before packed byte `placed`
            std::size_t placed = 0;
            bool inRun = false;
            for (uint64_t pending = runs; pending != 0; pending &= pending - 1) {
                const std::size_t marker = lowestSetBit64(pending);
                const std::size_t value = packedBefore(dropped, marker, groupStart);
                const std::size_t start = before + (value - placed);
                if (start >= remaining) break;
                const std::size_t end = start + (in[marker] & 0x3Fu);
                if (end >= remaining) {
                    taken = marker + 2;
                    if (end > remaining) {
                        cursor.runCount = static_cast<int32_t>(end - remaining);
                        cursor.runValue = in[marker + 1];
                    }
                    inRun = true;
                    break;
                }
                before = end;
                placed = value + 1;
            }
            if (!inRun) {
                // The last byte is a packed one: a literal, the value of a
                // run of one, or either byte of a packed run of two.
                const std::size_t at = keptByteAt(dropped, placed + (remaining - 1 - before), starts);
                taken = at + 1;
                if ((pairs >> at & 1) != 0) {
                    taken = at + 2;
                    cursor.runCount = 1;
                    cursor.runValue = in[at + 1];
                }
            }
            if (copyCount != 0) copyExact(copyTo, staged == stage[0] ? stage[1] : stage[0], copyCount);
            copyExact(out, staged, remaining);
            copyCount = 0;
            out += remaining;
            remaining = 0;
            in += taken;
            available -= taken;
            break;
        }
        if (copyCount != 0) copyExact(copyTo, staged == stage[0] ? stage[1] : stage[0], copyCount);
        copyTo = out;
        copyCount = n;
        staged = staged == stage[0] ? stage[1] : stage[0];
        out += n;
        remaining -= n;
        in += taken;
        available -= taken;
    }
    if (copyCount != 0) copyExact(copyTo, staged == stage[0] ? stage[1] : stage[0], copyCount);
    cursor.input = in;
    cursor.available = available;
    cursor.out = out;
    cursor.remaining = remaining;
}

}  // namespace

#endif
