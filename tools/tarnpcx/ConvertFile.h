#ifndef TARNPCX_TOOL_CONVERT_FILE_H
#define TARNPCX_TOOL_CONVERT_FILE_H

#include <cstdint>
#include <string>

#include "PngRowWriter.h"
#include "TarnFileAnalyzer.h"

namespace tarnpcx {

// Larger than any real scan, small enough that a header claiming more is
// refused at once instead of making gigabytes of blank rows.
constexpr uint64_t kDefaultMaxPixels = 1000000000;

struct Conversion {
    std::string input;
    std::string output;
    bool replace = false;
    bool recover = false;                   // write what a damaged file holds
    uint64_t maxPixels = kDefaultMaxPixels;  // 0: no limit
    PngSettings png{};
};

// Decodes `input` through the analyzer's reader row by row and writes it as
// PNG to `output`, holding a few bands of rows in memory. Empty on success,
// else the reason in one line; a failure leaves no output file behind,
// except that with `recover` a damaged file's rows are written and the
// damage is still the answer. Stops early when the process is interrupted.
std::string convertFile(TarnFileAnalyzer& analyzer, const Conversion& conversion);

}  // namespace tarnpcx

#endif
