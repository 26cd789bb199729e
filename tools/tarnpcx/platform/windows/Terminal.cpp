// The console on Windows.

#include "platform/Terminal.h"

#include <cerrno>
#include <io.h>

#include "platform/windows/Utf16.h"

namespace tarnpcx::platform {

namespace {

HANDLE handleOf(std::FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

// A console, not merely a character device: NUL is one too.
bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

bool standardInputIsTerminal() { return isConsole(handleOf(stdin)); }
bool standardOutputIsTerminal() { return isConsole(handleOf(stdout)); }
bool standardErrorIsTerminal() { return isConsole(handleOf(stderr)); }

bool leadsToStandardOutputTerminal(const std::string& path) {
    const std::wstring name = widen(path);
    for (const wchar_t* console : {L"CON", L"CONOUT$", L"\\\\.\\CON", L"\\\\.\\CONOUT$"}) {
        if (CompareStringOrdinal(name.c_str(), -1, console, -1, TRUE) == CSTR_EQUAL) {
            return true;
        }
    }
    return false;
}

int terminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(handleOf(stderr), &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) {
            return columns;
        }
    }
    return 80;
}

// Carriage returns and spaces only, on every console: a console that takes
// the virtual-terminal mode may still print its sequences (Wine's does, as
// "[K"), and nothing is lost by repainting the line. The last column is left
// alone: writing it would wrap to a new line.
std::string lineEraser() {
    return "\r" + std::string(static_cast<std::size_t>(terminalColumns() - 1), ' ') + "\r";
}

// A pipe tells that its reader has gone only to a write: this asks what
// the calling thread's last failed write was told.
bool standardOutputBroken() {
    const DWORD error = GetLastError();
    return GetFileType(handleOf(stdout)) == FILE_TYPE_PIPE &&
           (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED);
}

// A console is given the characters, which it shows whatever its code
// page; a file or pipe gets UTF-8, as on POSIX.
bool writeText(std::FILE* stream, const std::string& text) {
    const HANDLE handle = handleOf(stream);
    if (!isConsole(handle)) {
        // Flushed here, so that a pipe whose reader has gone is told apart
        // from other failures while the system's error still says so.
        if (std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0) {
            return true;
        }
        if (standardOutputBroken()) {
            setErrnoOnly(EPIPE);
        }
        return false;
    }
    std::fflush(stream);
    const std::wstring wide = widen(text);
    std::size_t done = 0;
    while (done < wide.size()) {
        DWORD wrote = 0;
        const DWORD piece = wide.size() - done > 8192 ? 8192 : static_cast<DWORD>(wide.size() - done);
        if (!WriteConsoleW(handle, wide.data() + done, piece, &wrote, nullptr) || wrote == 0) {
            setErrno(GetLastError());
            return false;
        }
        done += wrote;
    }
    return true;
}

}  // namespace tarnpcx::platform
