#ifndef TARNPCX_TESTS_TOOL_RUN_H
#define TARNPCX_TESTS_TOOL_RUN_H

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Runs the built tool as a separate process and keeps what it said.
struct ToolResult {
    int exitCode = -1;  // -1 when it did not exit normally
    int signal = 0;     // the signal that ended it, if one did
    std::string out;
    std::string err;
    long peakKilobytes = 0;  // the child's peak resident memory
    std::size_t outBytes = 0;  // what came through outputToPipe, which keeps no text
};

struct ToolRunOptions {
    std::vector<std::pair<std::string, std::string>> environment;  // added or replaced
    std::vector<std::string> unsetEnvironment{"TARNPCX_MODULE"};  // the tool finds its own module
    std::string workingFolder;  // the child's current folder, when set
    int64_t fileSizeLimit = -1;  // bytes the child may write to one file
    bool errorsToTerminal = false;  // standard error on a pseudo-terminal
    // Standard output on a pseudo-terminal; what it shows is kept as `out`.
    bool outputToTerminal = false;
    // Standard output into a pipe, read as the tool writes; kept as `out`.
    bool pipeOutput = false;
    // Ignored in the child before the tool starts, as nohup ignores SIGHUP.
    std::vector<int> ignoredSignals;
    // The soft limit of CPU seconds, past which the tool gets SIGXCPU.
    int64_t cpuSecondsLimit = -1;
    int64_t openFilesLimit = -1;  // descriptors the child may hold
    // Given to the tool through a pipe as its standard input, when set,
    // followed by `zerosAfterInput` zero bytes (a stream longer than the
    // tool takes: writing stops when it closes its end).
    bool pipeInput = false;
    std::vector<uint8_t> input;
    std::string inputPath;  // or this file's bytes, read a piece at a time
    uint64_t zerosAfterInput = 0;
    // Polled while the tool runs; once it answers true the tool gets these
    // signals, back to back.
    std::function<bool()> interruptWhen;
    std::vector<int> interruptSignals{SIGINT};
    // Time between those signals: long enough for the tool to take each
    // before the next (two of a kind sent at once count as one).
    unsigned signalGapMicroseconds = 50;
    // Standard output goes here instead of being kept ("" keeps it); a
    // closed pipe makes every write to it fail with EPIPE.
    std::string outputPath;
    bool outputToClosedPipe = false;
    // Standard output is a pipe, read as the tool writes it and counted,
    // not kept: a child's peak memory counts its parent's at the fork, so
    // the test process itself stays small.
    bool outputToPipe = false;
};

ToolResult runTool(const std::vector<std::string>& args, const ToolRunOptions& options = ToolRunOptions{});

#endif
