#ifndef TARNPCX_TOOL_CONSOLE_H
#define TARNPCX_TOOL_CONSOLE_H

#include <cstddef>
#include <mutex>
#include <string>

namespace tarnpcx {

// Where every worker reports: messages go out whole, one at a time, and on
// a terminal a progress bar stays on the last line of standard error.
class Console {
public:
    // The bar is drawn only when `showProgress` and standard error is a terminal.
    Console(std::size_t total, bool showProgress);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // One file done; `line` (without its line feed) goes to standard output
    // on success, to standard error on failure; an empty line prints nothing.
    void fileDone(bool succeeded, const std::string& line);

private:
    void drawBar();
    void clearBar();

    std::mutex mutex_;
    std::size_t total_;
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
    bool bar_;
};

// Standard error is a terminal.
bool errorsGoToTerminal();

}  // namespace tarnpcx

#endif
