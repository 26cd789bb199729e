#ifndef TARNPCX_TOOL_COMMAND_LINE_H
#define TARNPCX_TOOL_COMMAND_LINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "image/ImageSource.h"
#include "output/OutputFormat.h"
#include "commands/ConvertFile.h"

namespace tarnpcx {

enum class Command { Help, Version, Info, Convert, Check };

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
    int level = 0;      // PNG compression level; 0: the default
    bool recover = false;
    uint64_t maxPixels = kDefaultMaxPixels;  // 0: no limit
    std::string modulePath;
    std::vector<std::string> files;
};

struct ParsedCommandLine {
    Options options;
    std::string error;  // set for a usage error
};

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

}  // namespace tarnpcx

#endif
