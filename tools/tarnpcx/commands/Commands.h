#ifndef TARNPCX_TOOL_COMMANDS_H
#define TARNPCX_TOOL_COMMANDS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TarnFileAnalyzer.h"
#include "options/Options.h"

// The commands that do what a run is asked (options/Options.h). Each
// answers the process's exit status.
namespace tarnpcx {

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
