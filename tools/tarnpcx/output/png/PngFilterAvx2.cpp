// The row filter built for AVX2 (this file alone is compiled for it): all
// five predictors and their costs 32 bytes at a time, the costs summed by
// psadbw, paeth's choice in 16-bit lanes. The compiler's vectorising of the
// portable loops widened every residue to 64 bits and ran at a third of
// this speed. The bytes are the baseline build's (a test holds them so).
// Its instructions also leave no room for a stall on vector state another
// library left dirty, as SSE code can meet.

#include <immintrin.h>

#include "output/png/PngFilterRows.h"

namespace tarnpcx {

namespace {

constexpr std::size_t kLanes = 32;

struct Predictions {
    __m256i sub, up, average, paeth;
};

// a: the byte `step` to the left, b: above, c: above that left one.
inline Predictions predict(__m256i a, __m256i b, __m256i c) {
    Predictions p;
    p.sub = a;
    p.up = b;
    // floor((a + b) / 2): the rounded-up average less the bit it added.
    p.average = _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
    const __m256i zero = _mm256_setzero_si256();
    __m256i chosen[2];
    for (int half = 0; half < 2; ++half) {
        const __m256i a16 = half == 0 ? _mm256_unpacklo_epi8(a, zero) : _mm256_unpackhi_epi8(a, zero);
        const __m256i b16 = half == 0 ? _mm256_unpacklo_epi8(b, zero) : _mm256_unpackhi_epi8(b, zero);
        const __m256i c16 = half == 0 ? _mm256_unpacklo_epi8(c, zero) : _mm256_unpackhi_epi8(c, zero);
        const __m256i bc = _mm256_sub_epi16(b16, c16);
        const __m256i ac = _mm256_sub_epi16(a16, c16);
        const __m256i pa = _mm256_abs_epi16(bc);
        const __m256i pb = _mm256_abs_epi16(ac);
        const __m256i pc = _mm256_abs_epi16(_mm256_add_epi16(bc, ac));
        // a where pa <= pb and pa <= pc; else b where pb <= pc; else c.
        const __m256i notA = _mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc));
        const __m256i notB = _mm256_cmpgt_epi16(pb, pc);
        const __m256i bOrC = _mm256_blendv_epi8(b16, c16, notB);
        chosen[half] = _mm256_blendv_epi8(a16, bOrC, notA);
    }
    p.paeth = _mm256_packus_epi16(chosen[0], chosen[1]);
    return p;
}

// Sum of |residue| as signed bytes, into four 64-bit lanes.
inline __m256i addCost(__m256i sum, __m256i x, __m256i predicted) {
    const __m256i residue = _mm256_abs_epi8(_mm256_sub_epi8(x, predicted));
    return _mm256_add_epi64(sum, _mm256_sad_epu8(residue, _mm256_setzero_si256()));
}

inline uint64_t total(__m256i sum) {
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

inline __m256i load(const uint8_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }

// The bytes the vectors leave, one at a time: the first `step` (which
// have no left neighbour) and the tail.
uint64_t scalarCost(uint8_t kind, const uint8_t* row, const uint8_t* prior, std::size_t from, std::size_t to,
                    std::size_t step) {
    uint64_t sum = 0;
    for (std::size_t i = from; i < to; ++i) {
        sum += static_cast<uint64_t>(
            std::abs(static_cast<int8_t>(static_cast<uint8_t>(row[i] - predicted(kind, row, prior, i, step)))));
    }
    return sum;
}

void scalarApply(uint8_t kind, const uint8_t* row, const uint8_t* prior, std::size_t from, std::size_t to,
                 std::size_t step, uint8_t* residues) {
    for (std::size_t i = from; i < to; ++i) {
        residues[i] = static_cast<uint8_t>(row[i] - predicted(kind, row, prior, i, step));
    }
}

}  // namespace

void filterRowAvx2(RowFilter filter, const uint8_t* row, const uint8_t* prior, std::size_t bytes, std::size_t step,
                   uint8_t* out) {
    if (filter == RowFilter::None || step == 0 || bytes < step + kLanes) {
        filterRowWith(filter, row, prior, bytes, step, out);
        return;
    }
    const std::size_t vectorEnd = step + (bytes - step) / kLanes * kLanes;
    uint64_t costs[5];
    __m256i sums[5] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                       _mm256_setzero_si256(), _mm256_setzero_si256()};
    for (std::size_t i = step; i < vectorEnd; i += kLanes) {
        const __m256i x = load(row + i);
        const Predictions p = predict(load(row + i - step), load(prior + i), load(prior + i - step));
        sums[kNone] = addCost(sums[kNone], x, _mm256_setzero_si256());
        sums[kSub] = addCost(sums[kSub], x, p.sub);
        sums[kUp] = addCost(sums[kUp], x, p.up);
        sums[kAverage] = addCost(sums[kAverage], x, p.average);
        sums[kPaeth] = addCost(sums[kPaeth], x, p.paeth);
    }
    for (uint8_t k = 0; k < 5; ++k) {
        costs[k] = total(sums[k]) + scalarCost(k, row, prior, 0, step, step) +
                   scalarCost(k, row, prior, vectorEnd, bytes, step);
    }
    uint8_t kind = kNone;
    for (uint8_t k = 1; k < 5; ++k) {
        if (costs[k] < costs[kind]) kind = k;
    }
    out[0] = kind;
    uint8_t* const residues = out + 1;
    if (kind == kNone) {
        std::memcpy(residues, row, bytes);
        return;
    }
    for (std::size_t i = step; i < vectorEnd; i += kLanes) {
        const __m256i x = load(row + i);
        const Predictions p = predict(load(row + i - step), load(prior + i), load(prior + i - step));
        const __m256i chosen = kind == kSub ? p.sub : kind == kUp ? p.up : kind == kAverage ? p.average : p.paeth;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(residues + i), _mm256_sub_epi8(x, chosen));
    }
    scalarApply(kind, row, prior, 0, step, step, residues);
    scalarApply(kind, row, prior, vectorEnd, bytes, step, residues);
}

}  // namespace tarnpcx
