#ifndef TARNPCX_TOOL_PLATFORM_WINDOWS_UTF16_H
#define TARNPCX_TOOL_PLATFORM_WINDOWS_UTF16_H

#include <string>

#include <windows.h>

// What the Windows forms share: the tool's names are UTF-8, the system's
// wide calls take UTF-16, and its errors become errno values, so that
// messages read as on POSIX.
namespace tarnpcx::platform {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
// Sets errno from a Windows error code, keeping the code where errno's
// words would hide it (a file another program holds), for errorText.
void setErrno(DWORD error);
// Sets errno to a value of the tool's own choosing.
void setErrnoOnly(int value);

}  // namespace tarnpcx::platform

#endif
