#ifndef TARNPCX_VECTOR_SPANS_H
#define TARNPCX_VECTOR_SPANS_H

#include <cstddef>
#include <cstdint>

// Vector decoding of the bulk of a row. Each decoder is compiled for its own
// instruction set; a reader's kernel set, chosen in open, says which one its
// codec calls, and none (the portable set) leaves all of it to the byte loop.

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define TARNPCX_HAVE_SSE2 1
#endif

// Where the compressed and decoded streams stand; the span decoders advance it.
struct SpanCursor {
    const uint8_t* input;
    std::size_t available;  // compressed bytes at input
    uint8_t* out;
    std::size_t remaining;  // bytes the row still needs
    // The run carried into the next row. A decoder that finishes the row
    // inside a run sets both, as the byte loop would; otherwise they stay.
    int32_t runCount;
    int32_t runValue;
};

// Leaves the cursor where the exact byte loop is to go on.
using SpanDecoder = void (*)(SpanCursor& cursor) noexcept;

#ifdef TARNPCX_HAVE_SSE2
void decodeSpansSse2(SpanCursor& cursor) noexcept;
#endif
#ifdef TARNPCX_SSSE3_SPANS
void decodeSpansSsse3(SpanCursor& cursor) noexcept;
#endif
#ifdef TARNPCX_AVX2_SPANS
void decodeSpansAvx2(SpanCursor& cursor) noexcept;
#endif
#ifdef TARNPCX_AVX512_SPANS
void decodeSpansAvx512(SpanCursor& cursor) noexcept;
#endif

#endif
