#ifndef TARNPCX_TOOL_CONVERT_FILE_H
#define TARNPCX_TOOL_CONVERT_FILE_H

// One input converted: its pictures to their outputs, and what became of them.

#include <cstdint>
#include <string>
#include <vector>

#include "commands/Failure.h"
#include "options/Options.h"
#include "image/ImageSource.h"
#include "input/Pictures.h"
#include "colours/PictureColors.h"
#include "output/Formats.h"
#include "output/png/PngRowWriter.h"
#include "TarnFileAnalyzer.h"

namespace tarnpcx {


// Under --recover, the scan lines a damaged picture lacks are filled in with
// colour 0 only while they are at most kMostFilledPerHeld for each line its
// data holds, or decode to at most kMostFilledPerFileByte bytes for each byte
// of the picture's file: a file cut short keeps its size, but a header with
// next to no data cannot make an output out of all proportion to the file
// (a 128-byte file claiming gigapixels, a DCX of a thousand such pages).
constexpr int64_t kMostFilledPerHeld = 15;
constexpr int64_t kMostFilledPerFileByte = 64;

struct Conversion {
    std::string input;   // "-": standard input
    std::string output;  // "-": standard output
    bool replace = false;
    OutputFormat format = OutputFormat::Png;
    bool formatGiven = false;  // by --format, not by the output's name
    PaletteChoice palette = PaletteChoice::Auto;
    int32_t page = 0;  // of a DCX container, from 1; 0: every page
    bool recover = false;                   // write what a damaged file holds
    uint64_t maxPixels = kDefaultMaxPixels;  // 0: no limit
    PngSettings png{};
    unsigned threads = 1;  // this file's share of the run's (see work/ThreadBudget.h)
    ColorPlan pcx{};  // how a picture's colours become PCX
    // Held to what this input's task is once its kind is known (a batch
    // holds them to all its inputs' tasks before it starts, and leaves this empty).
    std::vector<GivenOption> given;
};

// What became of one input: the lines to list (`IN -> OUT` for each picture
// written) and its failures, each with the page of a DCX container.
struct ConversionReport {
    std::string inputName;
    std::vector<std::string> written;
    std::vector<Failure> failures;

    // A stop cut this input short: an output it would have written is not
    // there (Interrupted among its failures).
    bool stopped() const;
};

// Decodes `input` through the analyzer's reader row by row and writes it to
// `output`, holding a few bands of rows in memory. A DCX container gives one output per
// page, OUT-0001.EXT and so on, unless one page is chosen. A failure leaves
// no output file behind, except that with `recover` a damaged file's rows
// are written and the damage is still reported. Standard output gets the
// picture as it is made, once its data has been counted whole, so only a
// failure to read or write can leave part of one there. Stops early when
// the process is interrupted.
ConversionReport convertFile(TarnFileAnalyzer& analyzer, const Conversion& conversion);

// Why an input its name calls a `named` ("PNG picture") is neither that
// nor PCX, `size` bytes long.
std::string notThePicture(const std::string& named, int64_t size);

// What convert finds of one opened PCX picture of `input`, counting its
// data first: `refusal` is why it must not be written (with `recover`,
// only what even --recover refuses), `damage` what is wrong with the file.
struct PageVerdict {
    std::vector<Failure> refusal;
    std::string damage;
};
PageVerdict checkPage(const ImageSource& image, const InputFile& input, const Picture& picture, bool recover,
                      uint64_t maxPixels);

// OUT-0001.EXT for page 1 of OUT.EXT.
std::string pageOutputName(const std::string& output, int32_t page);

}  // namespace tarnpcx

#endif
