// The row filter built for AVX2 (this file alone is compiled for it): the
// same code, twice as wide. Its instructions also leave no room for a
// stall on vector state another library left dirty, as SSE code can meet.

#include "output/PngFilterRows.h"

namespace tarnpcx {

void filterRowAvx2(RowFilter filter, const uint8_t* row, const uint8_t* prior, std::size_t bytes, std::size_t step,
                   uint8_t* out) {
    filterRowWith(filter, row, prior, bytes, step, out);
}

}  // namespace tarnpcx
