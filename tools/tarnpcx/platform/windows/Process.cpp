// The process on Windows: its processors, its path, its arguments.

#include "platform/Process.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <windows.h>

#include <shellapi.h>

#include "platform/windows/Utf16.h"

namespace tarnpcx::platform {

// Read as UTF-16, whatever the code page, so that every name a user can
// type reaches the tool.
std::vector<std::string> commandLineArguments(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return args;
    }
    for (int i = 1; i < count; ++i) {
        args.push_back(narrow(wide[i]));
    }
    LocalFree(wide);
    return args;
}

bool asksForHelp(const std::string& argument) { return argument == "/?"; }

std::string environmentVariable(const char* name) {
    const wchar_t* value = _wgetenv(widen(name).c_str());
    return value != nullptr ? narrow(value) : "";
}

std::string executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return std::string();
        }
        if (length < path.size()) {
            path.resize(length);
            return narrow(path);
        }
        path.resize(path.size() * 2);
    }
}

// Every output is a stdio stream, which the C runtime counts against its
// own limit, raised at the start (prepareProcess).
std::size_t spareFileHandles() {
    const int limit = _getmaxstdio();
    constexpr int kStandardStreams = 3;
    return limit > kStandardStreams ? static_cast<std::size_t>(limit - kStandardStreams) : 1;
}

// Those of the process's affinity (within its processor group of up to 64).
unsigned processorCount() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1) {
            ++count;
        }
        return count;
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

}  // namespace tarnpcx::platform
