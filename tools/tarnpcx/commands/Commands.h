#ifndef TARNPCX_TOOL_COMMANDS_H
#define TARNPCX_TOOL_COMMANDS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TarnFileAnalyzer.h"
#include "commands/ConvertFile.h"
#include "commands/OptionRules.h"
#include "image/ImageSource.h"
#include "commands/PictureColors.h"
#include "output/OutputFormat.h"

// What a run is asked to do, and the commands that do it. Each answers the
// process's exit status.
namespace tarnpcx {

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

int runInfo(const Options& options, TarnNewAnalyzerFn newAnalyzer);
int runCheck(const Options& options, TarnNewAnalyzerFn newAnalyzer);
// Catches interruptions first, so call it before any other thread starts.
int runConvert(const Options& options, TarnNewAnalyzerFn newAnalyzer);
int runPack(const Options& options, TarnNewAnalyzerFn newAnalyzer);

// The exit status once standard output has been written: a failed write is
// an error of its own, and a broken pipe ends the tool as SIGPIPE would.
int finishRun(int status);

}  // namespace tarnpcx

#endif
