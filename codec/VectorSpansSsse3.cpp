// The span decoder built for SSSE3: whole blocks first, mask steps for the
// rest of the row. Compiled with SSSE3 enabled; a reader's kernel set picks
// it only where the processor has it.
// Gain of the blocks over the SSE2 steps alone, in instructions per output
// byte (callgrind, readRow, 3000 x 3000 synthetic images): photo8 10.3 -> 5.8,
// photo24 14.7 -> 8.9, dithered1 12.8 -> 8.4, planar4 6.6 -> 5.0, packed4
// 5.9 -> 4.9, packed2 2.8 -> 2.6; screenshot8 loses, 1.8 -> 2.1.
#include "VectorSpans.h"

#include "SpanBlocks.h"
#include "SpanSteps.h"

void decodeSpansSsse3(SpanCursor& cursor) noexcept {
    decodeBlocks(cursor);
    decodeSteps(cursor);
}
