#ifndef TARNPCX_TOOL_CONVERT_FILE_H
#define TARNPCX_TOOL_CONVERT_FILE_H

#include <string>

#include "PngRowWriter.h"
#include "TarnFileAnalyzer.h"

namespace tarnpcx {

struct Conversion {
    std::string input;
    std::string output;
    bool replace = false;
    PngSettings png;
};

// Decodes `input` through the analyzer's reader row by row and writes it as
// PNG to `output`, holding a few bands of rows in memory. Empty on success, else the
// reason in one line; a failure leaves no output file behind. Stops early
// when the process is interrupted.
std::string convertFile(TarnFileAnalyzer& analyzer, const Conversion& conversion);

}  // namespace tarnpcx

#endif
