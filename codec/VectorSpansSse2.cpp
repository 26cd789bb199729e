// The span decoder for the SSE2 baseline: mask steps alone.
// Gain over the portable byte loop, in instructions per output byte
// (callgrind, readRow, 3000 x 3000 synthetic images): dithered1 19.1 -> 12.8,
// planar4 9.3 -> 6.6, packed4 8.1 -> 5.9, packed2 4.0 -> 2.8, screenshot8
// 2.3 -> 1.8, photo8 10.7 -> 10.3, photo24 15.1 -> 14.7.
#include "VectorSpans.h"

#ifdef TARNPCX_HAVE_SSE2
#include "SpanSteps.h"

void decodeSpansSse2(SpanCursor& cursor) noexcept { decodeSteps(cursor); }
#endif
