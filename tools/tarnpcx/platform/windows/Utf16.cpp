// UTF-8 to UTF-16 and back, for the wide calls.

#include "platform/windows/Utf16.h"

#include <cerrno>
#include <cstring>

#include "WindowsError.h"

namespace tarnpcx::platform {

namespace {

// The Windows error behind the errno value setErrno last gave on this
// thread, where errno's words would hide what happened.
thread_local DWORD tLastError = 0;
thread_local int tLastErrno = 0;

}  // namespace

// The text is converted in two passes, one to measure and one to fill. With flags 0, malformed
// UTF-8 becomes U+FFFD instead of failing.
std::wstring widen(const std::string& utf8) {
    // A size of 0 is an error to MultiByteToWideChar, so empty text never reaches it.
    if (utf8.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(utf8.size());
    // The explicit size keeps a terminator out of the count and carries embedded NULs through: "é"
    // is 2 bytes in, length 1 out.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    // A failed measurement gives an empty string, the same as empty input gives.
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    }
    return wide;
}

std::string narrow(const std::wstring& utf16) {
    if (utf16.empty()) {
        return std::string();
    }
    const int size = static_cast<int>(utf16.size());
    // CP_UTF8 requires the last two arguments to be null. An unpaired surrogate comes out as
    // U+FFFD, so such a name does not survive a round trip.
    const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), length, nullptr, nullptr);
    }
    return text;
}

void setErrno(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_PATHNAME: errno = ENOENT; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT: errno = EACCES; break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
        case ERROR_NOT_SAME_DEVICE: errno = EXDEV; break;
        case ERROR_DIRECTORY: errno = ENOTDIR; break;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: errno = EPIPE; break;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: errno = ENOMEM; break;
        case ERROR_TOO_MANY_OPEN_FILES: errno = EMFILE; break;
        case ERROR_FILENAME_EXCED_RANGE: errno = ENAMETOOLONG; break;
        case ERROR_DIR_NOT_EMPTY: errno = ENOTEMPTY; break;
        default: errno = EIO; break;
    }
    // A file another program holds, and the codes errno has no value for,
    // are said in the system's words; the rest read as errno's.
    const bool wordsOfTheirOwn = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || errno == EIO;
    tLastError = wordsOfTheirOwn ? error : 0;
    tLastErrno = errno;
    _doserrno = static_cast<unsigned long>(error);  // as the C runtime leaves it: a later failure of its own changes it
}

void setErrnoOnly(int value) {
    errno = value;
    tLastError = 0;
    tLastErrno = value;
}

std::string errorText(int error) {
    if (error != 0 && error == tLastErrno && tLastError != 0 && _doserrno == tLastError) {
        return hostkit::windowsErrorText(tLastError);
    }
    return std::strerror(error);
}

}  // namespace tarnpcx::platform
