#ifndef TARNPCX_VECTOR_SPANS_H
#define TARNPCX_VECTOR_SPANS_H

#include <cstddef>
#include <cstdint>

// Vector decoding of the bulk of a row. The SSE2 path is part of every x86-64
// build; the SSSE3 and AVX2 paths are compiled separately and a reader takes
// the widest the processor has in open.

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define TARNPCX_HAVE_SSE2 1
#endif

// Where the compressed and decoded streams stand; the span decoders advance it.
struct SpanCursor {
    const uint8_t* input;
    std::size_t available;  // compressed bytes at input
    uint8_t* out;
    std::size_t remaining;  // bytes the row still needs
};

enum class SpanPath : int32_t { Portable, Sse2, Ssse3, Avx2 };
constexpr int32_t kSpanPathCount = 4;

#ifdef TARNPCX_HAVE_SSE2
constexpr SpanPath kBaselineSpanPath = SpanPath::Sse2;
#else
constexpr SpanPath kBaselineSpanPath = SpanPath::Portable;
#endif

// The widest path this build holds and the processor runs.
SpanPath fastestSpanPath() noexcept;
bool spanPathAvailable(SpanPath path) noexcept;

// Leave the cursor where the exact byte loop is to go on; a path this build
// does not hold leaves it untouched.
void decodeSpansSse2(SpanCursor& cursor) noexcept;
void decodeSpansSsse3(SpanCursor& cursor) noexcept;
void decodeSpansAvx2(SpanCursor& cursor) noexcept;

#endif
