#ifndef TARNPCX_TOOL_BATCH_CONVERT_H
#define TARNPCX_TOOL_BATCH_CONVERT_H

// Conversions of many inputs: planning their output names, and running them.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "commands/ConvertFile.h"
#include "TarnFileAnalyzer.h"

namespace tarnpcx {

// DIR/NAME.EXT for each input NAME.pcx (any extension is replaced by the
// format's). Inputs that would write the same output get a refusal instead,
// and only the first of them is converted. Each conversion is `base` with
// its input and output filled in.
struct PlannedConversion {
    Conversion conversion;
    std::optional<Failure> refusal;  // set when this one must not run
    Tasks tasks = 0;  // what it may do, as far as its bytes tell before it runs
};
std::vector<PlannedConversion> planConversions(const std::vector<std::string>& inputs, const std::string& folder,
                                               const Conversion& base);

struct BatchSettings {
    unsigned jobs = 0;  // -j: threads in all (0: one per processor), shared out by planRun
    int level = kDefaultLevel;
    bool quiet = false;
    bool progress = true;
};

// Converts every planned file, `jobs` at a time (fewer when the open-files
// limit leaves no room for that many), each worker with its own analyzer
// and readers, and the threads left over compressing each file's bands;
// failures are reported and the rest go on, until
// the process is interrupted.
struct BatchOutcome {
    std::size_t failed = 0;  // files that failed
    int status = 0;          // the exit status of the gravest failure; 0 for none
    bool cutShort = false;   // a stop kept some output from being finished
    // Where that output was a stream (standard output, a FIFO, a device),
    // which nothing can take back: its name; empty for a file, removed.
    std::string unfinishedStream;
};
BatchOutcome runBatch(TarnNewAnalyzerFn newAnalyzer, const std::vector<PlannedConversion>& plan,
                     const BatchSettings& settings);

}  // namespace tarnpcx

#endif
