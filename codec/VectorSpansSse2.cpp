// The span decoder for the SSE2 baseline: mask steps alone. It beats the
// portable byte loop most where literals are long (dithering, planes) and
// least on photographs, whose runs are short and frequent.
#include "VectorSpans.h"

#ifdef TARNPCX_HAVE_SSE2
#include "SpanSteps.h"

void decodeSpansSse2(SpanCursor& cursor) noexcept { decodeSteps(cursor); }
#endif
