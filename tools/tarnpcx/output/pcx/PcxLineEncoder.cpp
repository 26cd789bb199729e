// Run-length encoding of one PCX scan line, a vector pass finding runs
// and a portable twin it is tested against.

#include "output/pcx/PcxLineEncoder.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "PcxRunLength.h"  // the format's run bytes (pcxformat)

namespace tarnpcx {

namespace {

constexpr std::size_t kLongestRun = pcxrle::kRunLengthMask;

// The run of in[at] from `at`, at most kLongestRun.
inline std::size_t runAt(const uint8_t* in, std::size_t at, std::size_t count) {
    const uint8_t value = in[at];
    const std::size_t end = count - at < kLongestRun ? count : at + kLongestRun;
    std::size_t i = at + 1;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
    while (i + 16 <= end) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))) & 0xFFFFu;
        if (differ != 0) return i + static_cast<std::size_t>(__builtin_ctz(differ)) - at;
        i += 16;
    }
#endif
    while (i < end && in[i] == value) ++i;
    return i - at;
}

inline uint8_t* putRun(uint8_t* out, uint8_t value, std::size_t run) {
    *out++ = static_cast<uint8_t>(pcxrle::kRunMarker | run);
    *out++ = value;
    return out;
}

}  // namespace

std::size_t encodeScanLinePortable(const uint8_t* in, std::size_t count, uint8_t* out) {
    uint8_t* const start = out;
    for (std::size_t i = 0; i < count;) {
        const uint8_t value = in[i];
        std::size_t run = 1;
        while (i + run < count && run < kLongestRun && in[i + run] == value) ++run;
        if (run > 1 || value >= pcxrle::kRunMarker) {
            out = putRun(out, value, run);
        } else {
            *out++ = value;
        }
        i += run;
    }
    return static_cast<std::size_t>(out - start);
}

std::size_t encodeScanLine(const uint8_t* in, std::size_t count, uint8_t* out) {
    uint8_t* const start = out;
    std::size_t i = 0;
#if defined(__SSE2__)
    // A byte starts something other than a literal when it equals the next
    // one or is 0xC0 or above; the bytes before it are copied as they are.
    const __m128i highest = _mm_set1_epi8(static_cast<char>(pcxrle::kRunMarker - 1));
    while (i + 17 <= count) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 1));
        const __m128i repeat = _mm_cmpeq_epi8(bytes, next);
        const __m128i marker = _mm_xor_si128(_mm_cmpeq_epi8(_mm_min_epu8(bytes, highest), bytes), _mm_set1_epi8(-1));
        const unsigned repeats = static_cast<unsigned>(_mm_movemask_epi8(repeat));
        const unsigned markers = static_cast<unsigned>(_mm_movemask_epi8(marker));
        const unsigned special = repeats | markers;
        if (special == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
            out += 16;
            i += 16;
            continue;
        }
        if (repeats == 0) {
            // Photographs: no repeats, but bytes that need a count of one.
            for (int j = 0; j < 16; ++j) {
                const uint8_t value = in[i + static_cast<std::size_t>(j)];
                *out = static_cast<uint8_t>(pcxrle::kRunMarker | 1);
                out += (markers >> j) & 1;
                *out++ = value;
            }
            i += 16;
            continue;
        }
        const std::size_t literals = static_cast<std::size_t>(__builtin_ctz(special));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);  // the literals, and bytes overwritten next
        out += literals;
        i += literals;
        const std::size_t run = runAt(in, i, count);
        out = putRun(out, in[i], run);
        i += run;
    }
#endif
    out += encodeScanLinePortable(in + i, count - i, out);
    return static_cast<std::size_t>(out - start);
}

}  // namespace tarnpcx
