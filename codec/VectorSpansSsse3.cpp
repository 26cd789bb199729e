// The span decoder built for SSSE3: whole blocks first, mask steps for the
// rest of the row. Compiled with SSSE3 enabled; a reader's kernel set picks
// it only where the processor has it. The blocks pay on every kind of
// picture but long-run screenshots, which lose a little against the steps.
#include "VectorSpans.h"

#include "SpanBlocks.h"
#include "SpanSteps.h"

void decodeSpansSsse3(SpanCursor& cursor) noexcept {
    decodeBlocks(cursor);
    decodeSteps(cursor);
}
