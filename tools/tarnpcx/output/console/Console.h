#ifndef TARNPCX_TOOL_CONSOLE_H
#define TARNPCX_TOOL_CONSOLE_H

// Where every worker reports, and writes to standard output.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace tarnpcx {

// Where every worker reports: messages go out whole and in the order of the
// files, whichever finishes first, and on a terminal a progress bar stays on
// the last line of standard error.
class Console {
public:
    // The bar is drawn only when `showProgress` and standard error is a terminal.
    Console(std::size_t total, bool showProgress);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // File number `index` done: `outLines` (without line feeds) go to
    // standard output and `errorLines` to standard error once every earlier
    // file's lines have gone; the file failed when there are error lines. An
    // input of several pictures can succeed with some and fail with others.
    void fileDone(std::size_t index, const std::vector<std::string>& outLines,
                  const std::vector<std::string>& errorLines);

private:
    struct Report {
        bool done = false;
        std::vector<std::string> outLines;
        std::vector<std::string> errorLines;
    };

    void print(Report& report);
    void drawBar();
    void clearBar();

    std::mutex mutex_;
    std::size_t total_;
    std::vector<Report> reports_;
    std::size_t printed_ = 0;
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
    bool bar_;
};

// Standard error is a terminal.
bool errorsGoToTerminal();

// Writes `text` to standard output and flushes it. False when the write
// failed; the first failure's error number is kept for the exit. A broken
// pipe stops the work as SIGPIPE would have (the signal itself is ignored,
// so that unfinished output can be removed first).
bool writeOut(const std::string& text);

// Writes `text` to standard error, as writeOut to standard output.
void writeError(const std::string& text);

// Keeps `error` as writeOut keeps its own, for a picture written to
// standard output.
void noteOutputError(int error);

// The error number of the first failed write to standard output, 0 if none.
int outputError();

}  // namespace tarnpcx

#endif
