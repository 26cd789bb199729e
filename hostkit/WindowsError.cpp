/*
 * Fetches the system's UTF-16 message, trims its end and converts it to UTF-8, falling back to the
 * number when nothing is left.
 */
#include "WindowsError.h"

#include <windows.h>

namespace hostkit {

std::string windowsErrorText(unsigned long error) {
    wchar_t* words = nullptr;
    // Inserts are ignored because a message holding %1 would otherwise need arguments, and none
    // are passed.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
    std::wstring text = length > 0 && words != nullptr ? std::wstring(words, length) : std::wstring();
    if (words != nullptr) {
        LocalFree(words);
    }
    // "Access is denied.\r\n" loses its line feed, carriage return and full stop in turn.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    if (text.empty()) {
        return "Windows error " + std::to_string(error);
    }
    const int size = static_cast<int>(text.size());
    // This first call only measures; with an explicit size, no terminator is counted.
    std::string utf8(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr)),
                     '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
    return utf8;
}

}  // namespace hostkit
