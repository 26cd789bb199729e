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
// container. Any page that fails fails the whole, and nothing is written.
struct PackRequest {
    std::string output;
    std::vector<std::string> pages;
    bool replace = false;
    PaletteChoice palette = PaletteChoice::Auto;
    ColorPlan pcx{};
    uint64_t maxPixels = kDefaultMaxPixels;
    unsigned threads = 1;
};

// The failures, each with the input it concerns; none when written.
std::vector<std::pair<std::string, Failure>> packDcx(TarnFileAnalyzer& analyzer, const PackRequest& request);

}  // namespace tarnpcx

#endif
