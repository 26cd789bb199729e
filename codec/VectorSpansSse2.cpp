// The span decoder for the SSE2 baseline, and the choice between paths.
#include "VectorSpans.h"

#include "CpuFeatures.h"

#ifdef TARNPCX_HAVE_SSE2
#include "VectorSpansBody.h"

void decodeSpansSse2(SpanCursor& cursor) noexcept { decodeSpans<false>(cursor); }
#else
void decodeSpansSse2(SpanCursor&) noexcept {}
#endif

bool spanPathAvailable(SpanPath path) noexcept {
    switch (path) {
        case SpanPath::Portable: return true;
        case SpanPath::Sse2: return kBaselineSpanPath == SpanPath::Sse2;
        case SpanPath::Ssse3:
#ifdef TARNPCX_SSSE3_SPANS
            return detectCpuFeatures().ssse3;
#else
            return false;
#endif
        case SpanPath::Avx2:
#ifdef TARNPCX_AVX2_SPANS
        {
            const CpuFeatures cpu = detectCpuFeatures();
            return cpu.avx2 && cpu.bmi1 && cpu.bmi2 && cpu.popcnt;
        }
#else
            return false;
#endif
    }
    return false;
}

SpanPath fastestSpanPath() noexcept {
#ifdef TARNPCX_PORTABLE_KERNELS
    return SpanPath::Portable;  // a build that stands in for processors without these vectors
#else
    if (spanPathAvailable(SpanPath::Avx2)) return SpanPath::Avx2;
    return spanPathAvailable(SpanPath::Ssse3) ? SpanPath::Ssse3 : kBaselineSpanPath;
#endif
}
