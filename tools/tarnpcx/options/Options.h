#ifndef TARNPCX_TOOL_OPTIONS_H
#define TARNPCX_TOOL_OPTIONS_H

// What a run is asked to do: the command line as the parser reads it, for
// the commands to carry out. Only the words of its values come with it, so
// the parser and the completion writer need none of the converter.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "colours/ColourWords.h"
#include "image/PaletteChoice.h"
#include "options/OptionRules.h"
#include "output/Formats.h"

namespace tarnpcx {

// The most pixels unless --max-pixels says otherwise: larger than any real
// scan, small enough that a header claiming more is refused at once instead
// of making gigabytes of blank rows.
constexpr uint64_t kDefaultMaxPixels = 1000000000;

struct Options {
    Command command = Command::Help;
    bool json = false;
    bool force = false;
    bool quiet = false;
    bool hasOutputDir = false;
    std::string outputDir;
    unsigned jobs = 0;  // 0: one per processor (see work/ThreadBudget.h)
    bool formatGiven = false;
    OutputFormat format = OutputFormat::Png;  // convert: from --format, else the output's extension
    int32_t page = 0;                         // convert: one page of a DCX container, from 1; 0: all
    PaletteChoice palette = PaletteChoice::Auto;
    bool showPalette = false;  // info: print the colour table
    // PCX output (convert, pack).
    PcxKind pcxKind = PcxKind::Auto;
    bool standardPalette = false;  // --palette standard
    std::string paletteFile;       // --palette-file
    std::optional<Rgb> background;
    int level = 0;      // PNG compression level; 0: the default
    bool recover = false;
    uint64_t maxPixels = kDefaultMaxPixels;  // 0: no limit
    std::string modulePath;
    std::vector<std::string> files;
    // The options given that some commands or tasks refuse, in order.
    std::vector<GivenOption> given;
};

}  // namespace tarnpcx

#endif
