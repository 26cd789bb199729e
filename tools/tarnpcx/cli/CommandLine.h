#ifndef TARNPCX_TOOL_COMMAND_LINE_H
#define TARNPCX_TOOL_COMMAND_LINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "commands/Commands.h"

namespace tarnpcx {

struct ParsedCommandLine {
    Options options;
    std::string error;  // set for a usage error
};

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

}  // namespace tarnpcx

#endif
