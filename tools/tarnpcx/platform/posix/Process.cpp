// The process on POSIX systems: its processors, its path, its limits.

#include "platform/Process.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#ifdef __linux__
#include <sched.h>
#endif

namespace tarnpcx::platform {

namespace {

// Above this limit every allowed -j fits, so nothing is counted.
constexpr rlim_t kAmpleDescriptors = 65536;

}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

bool asksForHelp(const std::string&) { return false; }

std::string environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string executablePath() {
    std::error_code ec;
    // The link exists only where /proc is mounted; without it the read fails and the caller gets
    // an empty string.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

std::size_t spareFileHandles() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > kAmpleDescriptors) {
        return SIZE_MAX;
    }
    std::size_t open = 0;
#ifdef __linux__
    // The kernel's list of them: one read, where asking each possible
    // descriptor in turn took 8 ms at a limit of 20000.
    std::error_code ec;
    for (std::filesystem::directory_iterator entry("/proc/self/fd", ec), end; !ec && entry != end;
         entry.increment(ec)) {
        ++open;
    }
    if (!ec && open > 0) {
        --open;  // the listing's own
        return static_cast<std::size_t>(limit.rlim_cur) - std::min<std::size_t>(open, limit.rlim_cur);
    }
    open = 0;
#endif
    for (int fd = 0; fd < static_cast<int>(limit.rlim_cur); ++fd) {
        open += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    }
    return static_cast<std::size_t>(limit.rlim_cur) - open;
}

unsigned processorCount() {
#ifdef __linux__
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    }
#endif
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

}  // namespace tarnpcx::platform
