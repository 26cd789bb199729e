#ifndef TARNPCX_TOOL_PNG_FILTER_H
#define TARNPCX_TOOL_PNG_FILTER_H

// PNG row filtering.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnpcx {

// How rows are filtered before deflate.
enum class RowFilter {
    None,      // indices and packed bits: neighbours predict nothing, and unfiltered is cheapest
    Adaptive,  // per row, the filter whose output bytes, as signed, sum smallest
};

// Writes the filter type byte and the `bytes` filtered bytes of `row` to
// `out`. `prior` is the row above, all zeros for the first row; `step` is the
// bytes per pixel (at least 1).
void filterRow(RowFilter filter, const uint8_t* row, const uint8_t* prior, std::size_t bytes, std::size_t step,
               uint8_t* out);

// The filter as each build of it that this processor runs, the baseline's
// first and the one filterRow uses last; every build writes the same bytes.
using RowFilterFunction = void (*)(RowFilter, const uint8_t*, const uint8_t*, std::size_t, std::size_t, uint8_t*);
struct RowFilterBuild {
    const char* name;
    RowFilterFunction filter;
};
std::vector<RowFilterBuild> rowFilterBuilds();

#if TARNPCX_AVX2_FILTER
void filterRowAvx2(RowFilter filter, const uint8_t* row, const uint8_t* prior, std::size_t bytes, std::size_t step,
                   uint8_t* out);
#endif

}  // namespace tarnpcx

#endif
