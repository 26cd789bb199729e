// A decoded scan line into the output row: bit planes merged into colour
// indices, RGB planes interleaved, packed pixels one per byte. The loops are
// written so that compilers vectorise them; the same bodies are compiled
// again for wider instruction sets where the compiler can target them per
// function, and a reader's kernel set picks them in open. Written out by
// hand are only the forms that beat the compiler's in time: the SSSE3
// interleave, the AVX2 merge and unpack, and the SSSE3 unpack (which gains
// only where SSE2 is not the baseline, on 32-bit builds), and the AVX-512
// interleave and merge. AVX2 interleaving and merging by bit transposes saved
// instructions but no time.
#include "PlaneConversion.h"

#include <cstring>

#ifdef TARNPCX_X86_PLANE_KERNELS
#include <immintrin.h>
#define TARNPCX_INLINE_BODY inline __attribute__((always_inline))
#elif defined(TARNPCX_WASM_PLANE_KERNELS)
#include <emmintrin.h>
#define TARNPCX_INLINE_BODY inline
#else
#define TARNPCX_INLINE_BODY inline
#endif

namespace {

// Eight output bytes per plane byte, most significant bit first, each byte
// holding that bit already moved to the plane's place in the colour index.
struct PlaneSpreadTables {
    uint64_t words[4][256];
    constexpr PlaneSpreadTables() : words{} {
        for (int plane = 0; plane < 4; ++plane) {
            for (int v = 0; v < 256; ++v) {
                uint64_t word = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    const uint64_t set = static_cast<uint64_t>((v >> (7 - bit)) & 1);
                    word |= (set << plane) << (8 * bit);  // byte k of the word is pixel k
                }
                words[plane][v] = word;
            }
        }
    }
};

constexpr PlaneSpreadTables kSpread{};

inline void storeWord(uint8_t* out, uint64_t word) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    std::memcpy(out, &word, sizeof word);
}

template <int Planes>
inline uint64_t mergedColumn(const uint8_t* line, int32_t bytesPerLine, int32_t k) noexcept {
    uint64_t v = kSpread.words[0][line[k]];
    for (int plane = 1; plane < Planes; ++plane) {
        v |= kSpread.words[plane][line[plane * bytesPerLine + k]];
    }
    return v;
}

// Merges from column firstColumn on; the columns before it are done.
template <int Planes>
void mergeColumns(const uint8_t* line, int32_t bytesPerLine, int32_t width, int32_t wholeBytes, int32_t tailPixels,
                  int32_t firstColumn, uint8_t* out) noexcept {
    const int32_t fullColumns = wholeBytes < bytesPerLine ? wholeBytes : bytesPerLine;
    for (int32_t k = firstColumn; k < fullColumns; ++k) {
        storeWord(out + 8 * k, mergedColumn<Planes>(line, bytesPerLine, k));
    }
    int32_t covered = fullColumns * 8;
    if (tailPixels != 0 && wholeBytes < bytesPerLine) {
        uint8_t last[8];
        storeWord(last, mergedColumn<Planes>(line, bytesPerLine, wholeBytes));
        std::memcpy(out + covered, last, static_cast<size_t>(tailPixels));
        covered += tailPixels;
    }
    // Pixels beyond what the planes hold get no bits.
    std::memset(out + covered, 0, static_cast<size_t>(width - covered));
}

TARNPCX_INLINE_BODY void interleaveBody(const uint8_t* __restrict red, const uint8_t* __restrict green,
                                        const uint8_t* __restrict blue, int32_t pixels,
                                        uint8_t* __restrict out) noexcept {
    for (int32_t k = 0; k < pixels; ++k) {
        out[3 * k] = red[k];
        out[3 * k + 1] = green[k];
        out[3 * k + 2] = blue[k];
    }
}

TARNPCX_INLINE_BODY void unpackBody(const uint8_t* __restrict line, int32_t bitsPerSample, int32_t fullBytes,
                                    uint8_t* __restrict out) noexcept {
    if (bitsPerSample == 2) {
        for (int32_t k = 0; k < fullBytes; ++k) {
            const uint8_t b = line[k];
            out[4 * k] = static_cast<uint8_t>(b >> 6);
            out[4 * k + 1] = static_cast<uint8_t>((b >> 4) & 3);
            out[4 * k + 2] = static_cast<uint8_t>((b >> 2) & 3);
            out[4 * k + 3] = static_cast<uint8_t>(b & 3);
        }
    } else {
        for (int32_t k = 0; k < fullBytes; ++k) {
            const uint8_t b = line[k];
            out[2 * k] = static_cast<uint8_t>(b >> 4);
            out[2 * k + 1] = static_cast<uint8_t>(b & 0x0F);
        }
    }
}

// The pixels of a partly used last byte, most significant first.
void unpackTail(uint8_t b, int32_t bitsPerSample, int32_t samples, uint8_t* out) noexcept {
    const int32_t mask = (1 << bitsPerSample) - 1;
    for (int32_t s = 0; s < samples; ++s) {
        out[s] = static_cast<uint8_t>((b >> (8 - bitsPerSample * (s + 1))) & mask);
    }
}

// Bytes wholly unpacked and samples of the byte after them, for a row.
struct UnpackExtent {
    int32_t fullBytes;
    int32_t tail;
};

inline bool unpackExtent(int32_t rowBytes, int32_t bitsPerSample, int32_t width, UnpackExtent& extent) noexcept {
    if (width <= 0 || rowBytes <= 0) {
        return false;
    }
    const int32_t perByte = bitsPerSample == 2 ? 4 : 2;
    const int64_t held = static_cast<int64_t>(rowBytes) * perByte;
    const int32_t samples = held < width ? static_cast<int32_t>(held) : width;
    extent = UnpackExtent{samples / perByte, samples % perByte};
    return true;
}

// A vector form's unpacking of whole bytes: returns how many it did.
using WideUnpack = int32_t (*)(const uint8_t* line, int32_t fullBytes, uint8_t* out) noexcept;

// A row unpacked by vector forms (one for 2-bit, one for 4-bit pixels) as
// far as they go, then by the byte loop, then its partly used last byte.
inline void unpackAfterWide(WideUnpack wide2, WideUnpack wide4, const uint8_t* line, int32_t rowBytes,
                            int32_t bitsPerSample, int32_t width, uint8_t* out) noexcept {
    UnpackExtent extent;
    if (!unpackExtent(rowBytes, bitsPerSample, width, extent)) return;
    const int32_t perByte = bitsPerSample == 2 ? 4 : 2;
    const int32_t done = (bitsPerSample == 2 ? wide2 : wide4)(line, extent.fullBytes, out);
    unpackBody(line + done, bitsPerSample, extent.fullBytes - done, out + done * perByte);
    if (extent.tail != 0) {
        unpackTail(line[extent.fullBytes], bitsPerSample, extent.tail, out + extent.fullBytes * perByte);
    }
}

#ifdef TARNPCX_X86_PLANE_KERNELS
// The vector conversions write rows that, for large pictures, lie far
// beyond the caches, faster than the hardware's prefetch brings their lines
// in: each store asks for the line 4 KiB ahead, as the AVX-512 decoder does.
// A hint only; it never faults past the row or the buffer.
inline void prefetchRowAhead(const uint8_t* to) noexcept {
    _mm_prefetch(reinterpret_cast<const char*>(to) + 4096, _MM_HINT_T0);
}
#endif

#ifdef TARNPCX_AVX512_PLANE_KERNELS
// Where each byte of three 64-byte output blocks comes from: byte g of the
// 192 is channel g % 3 of pixel g / 3. Red and green are picked from the
// two planes' registers together (index + 64 for green), blue after.
struct InterleaveIndex {
    alignas(64) uint8_t redGreen[3][64];
    alignas(64) uint8_t blue[3][64];
    uint64_t blueLanes[3];
    constexpr InterleaveIndex() : redGreen{}, blue{}, blueLanes{} {
        for (int block = 0; block < 3; ++block) {
            for (int j = 0; j < 64; ++j) {
                const int g = 64 * block + j;
                const int pixel = g / 3;
                redGreen[block][j] = static_cast<uint8_t>(g % 3 == 1 ? pixel + 64 : pixel);
                blue[block][j] = static_cast<uint8_t>(pixel);
                if (g % 3 == 2) blueLanes[block] |= 1ull << j;
            }
        }
    }
};
constexpr InterleaveIndex kInterleave{};
#endif

#define TARNPCX_DEFINE_INTERLEAVE(suffix, attributes)                                                               \
    attributes void interleaveRgbPlanes##suffix(const uint8_t* line, int32_t bytesPerLine, int32_t width,           \
                                                uint8_t* out) noexcept {                                            \
        const int32_t pixels = width < bytesPerLine ? width : bytesPerLine;                                         \
        interleaveBody(line, line + bytesPerLine, line + 2 * bytesPerLine, pixels, out);                            \
    }
}  // namespace

TARNPCX_DEFINE_INTERLEAVE(, )
#ifdef TARNPCX_X86_PLANE_KERNELS
TARNPCX_DEFINE_INTERLEAVE(Ssse3, TARNPCX_TARGET_SSSE3)
#endif

#ifdef TARNPCX_AVX512_PLANE_KERNELS
// 64 pixels at a time, two byte permutes per 64 output bytes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void interleaveRgbPlanesAvx512(const uint8_t* line,
                                                                                       int32_t bytesPerLine,
                                                                                       int32_t width,
                                                                                       uint8_t* out) noexcept {
    const int32_t pixels = width < bytesPerLine ? width : bytesPerLine;
    const uint8_t* const red = line;
    const uint8_t* const green = line + bytesPerLine;
    const uint8_t* const blue = line + 2 * bytesPerLine;
    int32_t k = 0;
    for (; k + 64 <= pixels; k += 64) {
        const __m512i r = _mm512_loadu_si512(red + k);
        const __m512i g = _mm512_loadu_si512(green + k);
        const __m512i b = _mm512_loadu_si512(blue + k);
        for (int block = 0; block < 3; ++block) {
            const __m512i redGreen =
                _mm512_permutex2var_epi8(r, _mm512_load_si512(kInterleave.redGreen[block]), g);
            const __m512i whole = _mm512_mask_permutexvar_epi8(redGreen, kInterleave.blueLanes[block],
                                                               _mm512_load_si512(kInterleave.blue[block]), b);
            uint8_t* const to = out + 3 * k + 64 * block;
            prefetchRowAhead(to);
            _mm512_storeu_si512(to, whole);
        }
    }
    interleaveBody(red + k, green + k, blue + k, pixels - k, out + 3 * k);
}
#endif

#ifdef TARNPCX_X86_PLANE_KERNELS
namespace {
// 32 packed bytes at a time, written as whole 32-byte stores: each byte is
// split into its two nibbles and, for 2-bit pixels, each nibble again. The
// in-lane unpacks leave the halves of every result in the other's place,
// which the lane permutes put back. Returns the bytes done.
template <int Bits>
__attribute__((target("avx2"))) int32_t unpackWide(const uint8_t* line, int32_t fullBytes, uint8_t* out) noexcept {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i pair = _mm256_set1_epi8(0x03);
    int32_t k = 0;
    for (; k + 32 <= fullBytes; k += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + k));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
        const __m256i low = _mm256_and_si256(v, nibble);
        // The nibbles of bytes 0-7 | 16-23 and of 8-15 | 24-31.
        const __m256i nibbles[2] = {_mm256_unpacklo_epi8(high, low), _mm256_unpackhi_epi8(high, low)};
        if (Bits == 4) {
            uint8_t* to = out + 2 * k;
            prefetchRowAhead(to);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_permute2x128_si256(nibbles[0], nibbles[1], 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32),
                                _mm256_permute2x128_si256(nibbles[0], nibbles[1], 0x31));
        } else {
            uint8_t* to = out + 4 * k;
            prefetchRowAhead(to);
            prefetchRowAhead(to + 64);
            for (int h = 0; h < 2; ++h) {
                const __m256i first = _mm256_and_si256(_mm256_srli_epi16(nibbles[h], 2), pair);
                const __m256i second = _mm256_and_si256(nibbles[h], pair);
                const __m256i lo = _mm256_unpacklo_epi8(first, second);
                const __m256i hi = _mm256_unpackhi_epi8(first, second);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32 * h), _mm256_permute2x128_si256(lo, hi, 0x20));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 64 + 32 * h),
                                    _mm256_permute2x128_si256(lo, hi, 0x31));
            }
        }
    }
    return k;
}
}  // namespace

void unpackPackedPixelsAvx2(const uint8_t* line, int32_t rowBytes, int32_t bitsPerSample, int32_t width,
                            uint8_t* out) noexcept {
    unpackAfterWide(unpackWide<2>, unpackWide<4>, line, rowBytes, bitsPerSample, width, out);
}
#endif

#ifdef TARNPCX_WASM_PLANE_KERNELS
namespace {
// 16 packed bytes at a time, as the AVX2 form does 32, with no lanes to
// put back. Returns the bytes done.
template <int Bits>
int32_t unpackNarrow(const uint8_t* line, int32_t fullBytes, uint8_t* out) noexcept {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i pair = _mm_set1_epi8(0x03);
    int32_t k = 0;
    for (; k + 16 <= fullBytes; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + k));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
        const __m128i low = _mm_and_si128(v, nibble);
        const __m128i nibbles[2] = {_mm_unpacklo_epi8(high, low), _mm_unpackhi_epi8(high, low)};
        if (Bits == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), nibbles[0]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k + 16), nibbles[1]);
        } else {
            uint8_t* to = out + 4 * k;
            for (int h = 0; h < 2; ++h) {
                const __m128i first = _mm_and_si128(_mm_srli_epi16(nibbles[h], 2), pair);
                const __m128i second = _mm_and_si128(nibbles[h], pair);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32 * h), _mm_unpacklo_epi8(first, second));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32 * h + 16), _mm_unpackhi_epi8(first, second));
            }
        }
    }
    return k;
}
}  // namespace

void unpackPackedPixelsSimd128(const uint8_t* line, int32_t rowBytes, int32_t bitsPerSample, int32_t width,
                               uint8_t* out) noexcept {
    unpackAfterWide(unpackNarrow<2>, unpackNarrow<4>, line, rowBytes, bitsPerSample, width, out);
}
#endif

#define TARNPCX_DEFINE_UNPACK(suffix, attributes)                                                                   \
    attributes void unpackPackedPixels##suffix(const uint8_t* line, int32_t rowBytes, int32_t bitsPerSample,         \
                                               int32_t width, uint8_t* out) noexcept {                              \
        UnpackExtent extent;                                                                                        \
        if (!unpackExtent(rowBytes, bitsPerSample, width, extent)) return;                                          \
        unpackBody(line, bitsPerSample, extent.fullBytes, out);                                                     \
        const int32_t perByte = bitsPerSample == 2 ? 4 : 2;                                                         \
        if (extent.tail != 0) {                                                                                     \
            unpackTail(line[extent.fullBytes], bitsPerSample, extent.tail, out + extent.fullBytes * perByte);       \
        }                                                                                                           \
    }

TARNPCX_DEFINE_UNPACK(, )
#ifdef TARNPCX_X86_PLANE_KERNELS
TARNPCX_DEFINE_UNPACK(Ssse3, TARNPCX_TARGET_SSSE3)
#endif

namespace {

int32_t tailPixelCount(uint32_t tailMask) noexcept {
    int32_t tailPixels = 0;
    for (uint32_t mask = 0x80; mask != tailMask && mask != 0; mask >>= 1) {
        ++tailPixels;
    }
    return tailPixels;
}

void mergeFrom(const uint8_t* line, int32_t planeCount, int32_t bytesPerLine, int32_t width, int32_t wholeBytes,
               uint32_t tailMask, int32_t firstColumn, uint8_t* out) noexcept {
    const int32_t tailPixels = tailPixelCount(tailMask);
    switch (planeCount) {
        case 1: mergeColumns<1>(line, bytesPerLine, width, wholeBytes, tailPixels, firstColumn, out); break;
        case 2: mergeColumns<2>(line, bytesPerLine, width, wholeBytes, tailPixels, firstColumn, out); break;
        case 3: mergeColumns<3>(line, bytesPerLine, width, wholeBytes, tailPixels, firstColumn, out); break;
        default: mergeColumns<4>(line, bytesPerLine, width, wholeBytes, tailPixels, firstColumn, out); break;
    }
}

#ifdef TARNPCX_X86_PLANE_KERNELS
// Four plane bytes at a time: each is spread over eight lanes, every lane
// tests its own bit, and the planes' bits are OR-ed into the colour index.
template <int Planes>
__attribute__((target("avx2"))) int32_t mergeWideColumns(const uint8_t* line, int32_t bytesPerLine,
                                                          int32_t fullColumns, uint8_t* out) noexcept {
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                            2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bitOf = _mm256_setr_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1,  //
                                           -128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    int32_t k = 0;
    for (; k + 4 <= fullColumns; k += 4) {
        __m256i index = _mm256_setzero_si256();
        for (int plane = 0; plane < Planes; ++plane) {
            int32_t bytes;
            std::memcpy(&bytes, line + plane * bytesPerLine + k, sizeof bytes);
            const __m256i spreadBytes = _mm256_shuffle_epi8(_mm256_set1_epi32(bytes), spread);
            const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spreadBytes, bitOf), bitOf);
            index = _mm256_or_si256(index, _mm256_and_si256(set, _mm256_set1_epi8(static_cast<char>(1 << plane))));
        }
        prefetchRowAhead(out + 8 * k);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * k), index);
    }
    return k;
}

#ifdef TARNPCX_AVX512_PLANE_KERNELS
// Eight plane bytes at a time: each 16-byte lane takes two of them, every
// byte tests its own bit, and the plane's bit is added where it is set.
template <int Planes>
__attribute__((target("avx512f,avx512bw"))) int32_t mergeWideColumns512(const uint8_t* line, int32_t bytesPerLine,
                                                                          int32_t fullColumns, uint8_t* out) noexcept {
    const __m512i spread = _mm512_set_epi64(0x0707070707070707, 0x0606060606060606, 0x0505050505050505,
                                            0x0404040404040404, 0x0303030303030303, 0x0202020202020202,
                                            0x0101010101010101, 0x0000000000000000);
    const __m512i bitOf = _mm512_set1_epi64(static_cast<long long>(0x0102040810204080ull));
    int32_t k = 0;
    for (; k + 8 <= fullColumns; k += 8) {
        __m512i index = _mm512_setzero_si512();
        for (int plane = 0; plane < Planes; ++plane) {
            long long bytes;
            std::memcpy(&bytes, line + plane * bytesPerLine + k, sizeof bytes);
            const __m512i spreadBytes = _mm512_shuffle_epi8(_mm512_set1_epi64(bytes), spread);
            index = _mm512_mask_add_epi8(index, _mm512_test_epi8_mask(spreadBytes, bitOf), index,
                                         _mm512_set1_epi8(static_cast<char>(1 << plane)));
        }
        prefetchRowAhead(out + 8 * k);
        _mm512_storeu_si512(out + 8 * k, index);
    }
    return k;
}
#endif

#endif


}  // namespace

void mergeBitPlanes(const uint8_t* line, int32_t planeCount, int32_t bytesPerLine, int32_t width,
                    int32_t wholeBytes, uint32_t tailMask, uint8_t* out) noexcept {
    if (width <= 0) {
        return;
    }
    mergeFrom(line, planeCount, bytesPerLine, width, wholeBytes, tailMask, 0, out);
}

#ifdef TARNPCX_X86_PLANE_KERNELS
namespace {
using ColumnMerger = int32_t (*)(const uint8_t* line, int32_t bytesPerLine, int32_t fullColumns,
                                 uint8_t* out) noexcept;

// The vector merge for 1 to 4 planes (more take the 4-plane one, as the
// portable merge does), then the portable one for the columns it leaves.
void mergeWith(const ColumnMerger (&mergers)[4], const uint8_t* line, int32_t planeCount, int32_t bytesPerLine,
               int32_t width, int32_t wholeBytes, uint32_t tailMask, uint8_t* out) noexcept {
    if (width <= 0) {
        return;
    }
    const int32_t fullColumns = wholeBytes < bytesPerLine ? wholeBytes : bytesPerLine;
    const int32_t done = mergers[planeCount >= 1 && planeCount <= 3 ? planeCount - 1 : 3](line, bytesPerLine,
                                                                                          fullColumns, out);
    mergeFrom(line, planeCount, bytesPerLine, width, wholeBytes, tailMask, done, out);
}
}  // namespace

void mergeBitPlanesAvx2(const uint8_t* line, int32_t planeCount, int32_t bytesPerLine, int32_t width,
                        int32_t wholeBytes, uint32_t tailMask, uint8_t* out) noexcept {
    static constexpr ColumnMerger kMergers[4] = {mergeWideColumns<1>, mergeWideColumns<2>, mergeWideColumns<3>,
                                                 mergeWideColumns<4>};
    mergeWith(kMergers, line, planeCount, bytesPerLine, width, wholeBytes, tailMask, out);
}

#ifdef TARNPCX_AVX512_PLANE_KERNELS
void mergeBitPlanesAvx512(const uint8_t* line, int32_t planeCount, int32_t bytesPerLine, int32_t width,
                          int32_t wholeBytes, uint32_t tailMask, uint8_t* out) noexcept {
    static constexpr ColumnMerger kMergers[4] = {mergeWideColumns512<1>, mergeWideColumns512<2>,
                                                 mergeWideColumns512<3>, mergeWideColumns512<4>};
    mergeWith(kMergers, line, planeCount, bytesPerLine, width, wholeBytes, tailMask, out);
}
#endif
#endif
