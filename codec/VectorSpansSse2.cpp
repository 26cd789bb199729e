// The span decoder for the SSE2 baseline.
#include "VectorSpans.h"

#ifdef TARNPCX_HAVE_SSE2
#include "VectorSpansBody.h"

void decodeSpansSse2(SpanCursor& cursor) noexcept { decodeSpans<false>(cursor); }
#endif
