// The span decoder built for AVX2 with BMI and POPCNT: the same blocks and
// steps as SSSE3, with masks, copies and fills 32 bytes at a time and a
// run's place among the packed bytes one population count. A reader's
// kernel set picks it only where the processor has all of them. It takes
// fewer instructions than the SSSE3 decoder on every kind of picture.
#include "VectorSpans.h"

#include "SpanBlocks.h"
#include "SpanSteps.h"

void decodeSpansAvx2(SpanCursor& cursor) noexcept {
    decodeBlocks(cursor);
    decodeSteps(cursor);
}
