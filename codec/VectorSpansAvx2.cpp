// The span decoder built for AVX2 with BMI and POPCNT: the block decoder's
// masks, copies and fills take 32 bytes at a time, and a run's place among
// the packed bytes is one population count. Run only where open found the
// processor has all of them.
#include "VectorSpans.h"

#if defined(__AVX2__) && defined(__BMI2__) && defined(__POPCNT__)
#include "VectorSpansBody.h"

void decodeSpansAvx2(SpanCursor& cursor) noexcept { decodeSpans<true>(cursor); }
#endif
