// The span decoder built for SSSE3, which packs a block's bytes other than
// run markers with shuffles. Compiled with SSSE3 enabled; run only where
// open found the processor has it.
#include "VectorSpans.h"

#ifdef __SSSE3__
#include "VectorSpansBody.h"

void decodeSpansSsse3(SpanCursor& cursor) noexcept { decodeSpans<true>(cursor); }
#endif
