// The span decoder built for AVX-512 with the byte-permute extensions (and
// BMI2, POPCNT): a 64-byte block of input compacted in one instruction, and
// every copy and fill one store straight into the row, with nothing staged.
// A reader's kernel set picks it only where the processor and the operating
// system have all of it; the mask steps and the byte loop finish what it
// leaves.
#include "VectorSpans.h"

#include <immintrin.h>

#include "SpanMasks.h"
#include "SpanSteps.h"

#ifdef TARNPCX_PLANTED_FAULT
#include "PlantedFault.h"
#endif

namespace {

inline __mmask64 firstBytes(std::size_t n) noexcept { return _bzhi_u64(~0ull, static_cast<unsigned>(n)); }

// Asks for the row's line 4 KiB past a store. Long runs write a row faster
// than the processor's own prefetching brings its lines in once the picture
// is larger than the caches: with it an 8000 x 8000 screenshot decodes in
// 3.4 to 4.1 ms instead of 5.0 to 7.0, photographs 2 to 4% faster. A hint
// only: it never faults, past the row or the buffer.
inline void prefetchAhead(const uint8_t* dst) noexcept {
    _mm_prefetch(reinterpret_cast<const char*>(dst) + 4096, _MM_HINT_T0);
}

// Packed bytes from `from` on, moved to the front.
inline __m512i packedFrom(__m512i packed, __m512i ascending, std::size_t from) noexcept {
    // The zeroing form: GCC's plain one starts from a register it calls uninitialised.
    return _mm512_maskz_permutexvar_epi8(~0ull, _mm512_add_epi8(ascending, _mm512_set1_epi8(static_cast<char>(from))),
                                         packed);
}

// Writes packed bytes [from, from + n) at dst, n at most 64: when kWide,
// with a whole 64-byte store whose bytes past n a later store replaces.
template <bool kWide>
inline void putPacked(uint8_t* dst, __m512i packed, __m512i ascending, std::size_t from, std::size_t n) noexcept {
    if (kWide) {
        prefetchAhead(dst);
        _mm512_storeu_si512(dst, from == 0 ? packed : packedFrom(packed, ascending, from));
    } else {
        _mm512_mask_storeu_epi8(dst, firstBytes(n), packedFrom(packed, ascending, from));
    }
}

template <bool kWide>
inline void putRun(uint8_t* dst, std::size_t length, uint8_t value) noexcept {
    if (kWide) {
        prefetchAhead(dst);
        _mm512_storeu_si512(dst, _mm512_set1_epi8(static_cast<char>(value)));
    } else {
        _mm512_mask_storeu_epi8(dst, firstBytes(length), _mm512_set1_epi8(static_cast<char>(value)));
    }
}

// The sum of a register's 64 bytes. (GCC's own reduction trips its
// uninitialised-value warning.)
inline std::size_t byteSum(__m512i bytes) noexcept {
    const __m512i eights = _mm512_sad_epu8(bytes, _mm512_setzero_si512());
    const __m256i fours =
        _mm256_add_epi64(_mm512_maskz_extracti64x4_epi64(0xF, eights, 0), _mm512_maskz_extracti64x4_epi64(0xF, eights, 1));
    const __m128i twos = _mm_add_epi64(_mm256_castsi256_si128(fours), _mm256_extracti128_si256(fours, 1));
    return static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_add_epi64(twos, _mm_unpackhi_epi64(twos, twos))));
}

// Where a run's value was packed: after the bytes before its marker that are kept.
inline std::size_t packedValueOf(std::size_t marker, uint64_t dropped) noexcept {
    return marker - static_cast<std::size_t>(_mm_popcnt_u64(_bzhi_u64(dropped, static_cast<unsigned>(marker))));
}

// One block's output at out: the run whose marker ended the block before,
// when the block starts on its value, then the packed stretches and runs.
// Returns where it ends.
template <bool kWide>
inline uint8_t* placeBlock(uint8_t* out, const uint8_t* in, bool carried, uint64_t runs, uint64_t dropped,
                           __m512i packed, std::size_t packedCount, __m512i ascending) noexcept {
#ifdef TARNPCX_PLANTED_FAULT
    uint8_t* const blockStart = out;
#endif
    if (carried) {
        const std::size_t length = in[-1] & 0x3Fu;
        putRun<kWide>(out, length, in[0]);
        out += length;
    }
    std::size_t from = 0;  // packed bytes before this are placed
    for (uint64_t pending = runs; pending != 0; pending &= pending - 1) {
        const std::size_t marker = lowestSetBit64(pending);
        const std::size_t value = packedValueOf(marker, dropped);
        putPacked<kWide>(out, packed, ascending, from, value - from);
        out += value - from;
        const std::size_t length = in[marker] & 0x3Fu;
#ifdef TARNPCX_PLANTED_FAULT
        if (out > blockStart && plantedFaultStrikes(in[marker], in[marker + 1])) out[-1] ^= 0x01;
#endif
        putRun<kWide>(out, length, in[marker + 1]);
        out += length;
        from = value + 1;
    }
    putPacked<kWide>(out, packed, ascending, from, packedCount - from);
    return out + (packedCount - from);
}

// Decodes whole 64-byte blocks while more than a block of input is left,
// finishing the row in the block that holds its end as the byte loop would.
// A block's literals and run values are packed together; a run of one is its
// value, a run of two takes its marker's place with its value, so that
// between two longer (or empty) runs the packed bytes are the output.
//
// Away from the row's end every copy and fill is a whole 64-byte store, so
// up to 64 bytes past the decoded position may hold bytes a later block
// replaces. Their original bytes are kept in a register, taken before the
// block that could overwrite them, and put back if the input runs out.
inline void decodeWholeBlocks(SpanCursor& cursor) noexcept {
    const __m512i topBits = _mm512_set1_epi8(static_cast<char>(0xC0));
    const __m512i runOfOne = _mm512_set1_epi8(static_cast<char>(0xC1));
    const __m512i runOfTwo = _mm512_set1_epi8(static_cast<char>(0xC2));
    const __m512i lengthBits = _mm512_set1_epi8(0x3F);
    alignas(64) static constexpr uint8_t kAscending[64] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
        22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
        44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
    const __m512i ascending = _mm512_load_si512(kAscending);
    const uint8_t* in = cursor.input;
    std::size_t available = cursor.available;
    uint8_t* out = cursor.out;
    std::size_t room = cursor.remaining;
    if (room == 0 || available <= kInputBlock) return;
    // The row's bytes at [out, out + 64) as the caller's buffer held them.
    __m512i original = _mm512_maskz_loadu_epi8(firstBytes(room < 64 ? room : 64), out);
    // 1 while the block starts on the value of a run whose marker ended the
    // block before. Blocks follow each other every 64 bytes whatever their
    // tokens, so that the next block's place never waits on this one's.
    std::size_t carried = 0;
    // The byte after the block is read for a run of two on its last byte.
    while (available > kInputBlock) {
        const __m512i bytes = _mm512_loadu_si512(in);
        const uint64_t markers = markerMask(_mm512_cmpge_epu8_mask(bytes, topBits) & ~static_cast<uint64_t>(carried));
        const uint64_t lastMarker = markers >> 63;
        const uint64_t pairs = markers & _mm512_cmpeq_epi8_mask(bytes, runOfTwo) & ~(1ull << 63);
        // A carried run's value is filled, not packed.
        const uint64_t dropped = (markers & ~pairs) | carried;
        const uint64_t runs = markers & ~pairs & ~_mm512_cmpeq_epi8_mask(bytes, runOfOne) & ~(lastMarker << 63);
        const __m512i source = _mm512_mask_blend_epi8(pairs, bytes, _mm512_loadu_si512(in + 1));
        const __m512i packed = _mm512_maskz_compress_epi8(~dropped, source);
        const std::size_t packedCount = kInputBlock - static_cast<std::size_t>(_mm_popcnt_u64(dropped));
        // What the block makes: the carried run, the packed bytes, each
        // run's value standing for its length.
        const __m512i runLengths = _mm512_maskz_and_epi32(~0, bytes, lengthBits);
        const std::size_t made = (carried != 0 ? in[-1] & 0x3Fu : 0) + packedCount +
                                 byteSum(_mm512_maskz_mov_epi8(runs, runLengths)) -
                                 static_cast<std::size_t>(_mm_popcnt_u64(runs));

        if (made < room) {
            // The original bytes past the block's output: those below out + 64,
            // where the stores so far may have reached, from the register;
            // the rest from the row, which is read only where nothing was
            // stored (reading back a store in flight would wait for it).
            const std::size_t after = room - made;
            const std::size_t base = made > 64 ? made : 64;
            const std::size_t readable = room > base ? room - base : 0;
            const __m512i untouched = readable >= 64 ? _mm512_loadu_si512(out + base)
                                                     : _mm512_maskz_loadu_epi8(firstBytes(readable), out + base);
            const std::size_t shift = made < 64 ? made : 64;
            original = _mm512_permutex2var_epi8(
                original, _mm512_add_epi8(ascending, _mm512_set1_epi8(static_cast<char>(shift))), untouched);
            // Whole stores only where none reaches past the row.
            out = after >= 64 ? placeBlock<true>(out, in, carried != 0, runs, dropped, packed, packedCount, ascending)
                              : placeBlock<false>(out, in, carried != 0, runs, dropped, packed, packedCount, ascending);
            room = after;
            in += kInputBlock;
            available -= kInputBlock;
            carried = lastMarker;
            continue;
        }
        if (carried != 0) {
            // The row ends in this block: take it again from the carried
            // run's marker, so that it starts on a token.
            --in;
            ++available;
            carried = 0;
            continue;
        }

        // The row ends in this block: every store exact, up to the token
        // that makes its last byte, a run split as the byte loop would.
        std::size_t taken = 0;
        std::size_t from = 0;
        for (uint64_t pending = runs;; pending &= pending - 1) {
            std::size_t marker = 0;
            std::size_t value = packedCount;
            if (pending != 0) {
                marker = lowestSetBit64(pending);
                value = packedValueOf(marker, dropped);
            }
            if (value - from >= room) {
                // It ends on a packed byte: a literal, the value of a run of
                // one, or either byte of a packed run of two, whose second
                // byte is then carried. Runs of nothing after it stay for
                // the next row.
                putPacked<false>(out, packed, ascending, from, room);
                const std::size_t at = lowestSetBit64(_pdep_u64(1ull << (from + room - 1), ~dropped));
                taken = at + 1;
                if ((pairs >> at & 1) != 0) {
                    taken = at + 2;
                    cursor.runCount = 1;
                    cursor.runValue = in[at + 1];
                }
                break;
            }
            putPacked<false>(out, packed, ascending, from, value - from);
            out += value - from;
            room -= value - from;
            const std::size_t length = in[marker] & 0x3Fu;
            const uint8_t runValue = in[marker + 1];
#ifdef TARNPCX_PLANTED_FAULT
            if (plantedFaultStrikes(in[marker], runValue)) out[-1] ^= 0x01;
#endif
            if (length >= room) {
                // It ends in this run: what is left of it is carried.
                putRun<false>(out, room, runValue);
                if (length > room) {
                    cursor.runCount = static_cast<int32_t>(length - room);
                    cursor.runValue = runValue;
                }
                taken = marker + 2;
                break;
            }
            putRun<false>(out, length, runValue);
            out += length;
            room -= length;
            from = value + 1;
        }
        out += room;
        room = 0;
        in += taken;
        available -= taken;
        break;
    }
    // The input ran out first: bytes the row has not reached get back what
    // they held, and a carried run's marker is left for the exact paths.
    if (room != 0) _mm512_mask_storeu_epi8(out, firstBytes(room < 64 ? room : 64), original);
    in -= carried;
    available += carried;
    cursor.input = in;
    cursor.available = available;
    cursor.out = out;
    cursor.remaining = room;
}

}  // namespace

void decodeSpansAvx512(SpanCursor& cursor) noexcept {
    decodeWholeBlocks(cursor);
    decodeSteps(cursor);
}
