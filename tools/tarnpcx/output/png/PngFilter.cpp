// The row filter built for the baseline, and the choice, once, of the
// build this processor runs best.

#include "output/png/PngFilter.h"

#include "CpuFeatures.h"
#include "output/png/PngFilterRows.h"

namespace tarnpcx {

namespace {

void filterRowBaseline(RowFilter filter, const uint8_t* row, const uint8_t* prior, std::size_t bytes,
                       std::size_t step, uint8_t* out) {
    filterRowWith(filter, row, prior, bytes, step, out);
}

RowFilterFunction chosenFilter() {
    const std::vector<RowFilterBuild> builds = rowFilterBuilds();
    return builds.back().filter;
}

}  // namespace

std::vector<RowFilterBuild> rowFilterBuilds() {
    std::vector<RowFilterBuild> builds = {{"baseline", filterRowBaseline}};
#if TARNPCX_AVX2_FILTER
    if (detectCpuFeatures().avx2) builds.push_back({"avx2", filterRowAvx2});
#endif
    return builds;
}

void filterRow(RowFilter filter, const uint8_t* row, const uint8_t* prior, std::size_t bytes, std::size_t step,
               uint8_t* out) {
    // Asked once: the processor's answer does not change while the tool runs.
    static const RowFilterFunction filterOnThisProcessor = chosenFilter();
    filterOnThisProcessor(filter, row, prior, bytes, step, out);
}

}  // namespace tarnpcx
