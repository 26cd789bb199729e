#ifndef TARNPCX_TOOL_PICTURE_TO_PCX_H
#define TARNPCX_TOOL_PICTURE_TO_PCX_H

// One PNG or netpbm picture written as PCX.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/Failure.h"
#include "colours/PictureColors.h"

namespace tarnpcx {

class InputFile;

struct PictureToPcx {
    ColorPlan colors;
    uint64_t maxPixels = 0;  // 0: no limit
    unsigned threads = 1;
    // The output is a stream nothing can be taken back from: every row is
    // read and mapped once before the first byte is written, so that a
    // damaged picture, or one the layout does not hold, writes nothing.
    bool checkBeforeWriting = false;
    // The most bytes of rows kept while the colours are counted (an RGB
    // picture's as one index a pixel while it has at most 256 colours):
    // within it a picture is read once, beyond it twice.
    std::size_t keptBytes = std::size_t{64} << 20;
};

// Writes the PNG or netpbm picture of `input` as PCX to `file` (named
// `outputName` in messages): the layout by its colours unless the plan
// names one, rows read, mapped and encoded in bands. Where the layout
// waits for the colours (see censusNeeded), they are counted first and
// the rows kept as above, else read again; then every row is mapped and
// written. Empty when every row was written, else why not.
std::vector<Failure> writePictureAsPcx(const InputFile& input, std::FILE* file, const std::string& outputName,
                                       const PictureToPcx& settings);

// Reads a --palette-file: its pixels, in order, are the table. Empty with
// `error` set when it cannot serve.
std::vector<Rgb> readPaletteFile(const std::string& path, std::string& error);

}  // namespace tarnpcx

#endif
