// Terminals on POSIX systems.

#include "platform/Terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnpcx::platform {

// Asks the system about the standard descriptors afresh on each call, keeping no state between
// calls.
bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool leadsToStandardOutputTerminal(const std::string& path) {
    struct stat named {}, standard {};
    // Device numbers are compared, not inodes, so two nodes for one terminal match.
    return ::stat(path.c_str(), &named) == 0 && S_ISCHR(named.st_mode) && ::fstat(STDOUT_FILENO, &standard) == 0 &&
           named.st_rdev == standard.st_rdev;
}

int terminalColumns() {
    winsize size{};
    // A terminal whose size was never set can report 0 columns, which also falls back to 80.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

bool standardOutputBroken() {
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    // The zero timeout keeps this from blocking; poll reports POLLERR even though only POLLOUT was
    // asked for.
    return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

bool writeText(std::FILE* stream, const std::string& text) { return std::fputs(text.c_str(), stream) >= 0; }

std::string lineEraser() { return "\r\033[K"; }

}  // namespace tarnpcx::platform
