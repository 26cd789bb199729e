#ifndef TARNPCX_TOOL_PACK_DCX_H
#define TARNPCX_TOOL_PACK_DCX_H

// Writing a DCX container of pages.

#include <string>
#include <vector>

#include "TarnFileAnalyzer.h"
#include "commands/ConvertFile.h"

namespace tarnpcx {

// `tarnpcx pack OUT.dcx PAGE...`: a DCX container of the pages in order.
// A PNG or netpbm page is written as PCX as convert writes it; a PCX file
// the module opens is copied unchanged, and so is each page of a DCX
// container, once it passes the checks convert makes of it (its data holds
// what its header says). Any page that fails fails the whole, and nothing
// is written; with `recover` a damaged PCX page is copied as it is and its
// damage reported.
struct PackRequest {
    std::string output;
    std::vector<std::string> pages;
    bool replace = false;
    PaletteChoice palette = PaletteChoice::Auto;
    ColorPlan pcx{};
    uint64_t maxPixels = kDefaultMaxPixels;
    unsigned threads = 1;
    bool recover = false;
};

// The failures, each with the input it concerns; none when written, or
// only PackedDamaged ones (the pages copied damaged under `recover`).
std::vector<std::pair<std::string, Failure>> packDcx(TarnFileAnalyzer& analyzer, const PackRequest& request);

}  // namespace tarnpcx

#endif
