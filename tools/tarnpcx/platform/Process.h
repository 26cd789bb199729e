#ifndef TARNPCX_TOOL_PLATFORM_PROCESS_H
#define TARNPCX_TOOL_PLATFORM_PROCESS_H

#include <cstddef>
#include <string>
#include <vector>

// The process as the system gives it: POSIX in platform/posix/, Windows in
// platform/windows/.
namespace tarnpcx::platform {

// The command line's arguments after the program's name, in UTF-8.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Whether `argument` asks for help in the system's own way ("/?" on
// Windows); --help and -h do everywhere.
bool asksForHelp(const std::string& argument);

// An environment variable in UTF-8 (on Windows read as UTF-16); empty
// when unset.
std::string environmentVariable(const char* name);

// The running program's own file, in UTF-8; empty when unknown.
std::string executablePath();

// Files this process can still open before its limit; SIZE_MAX when ample.
std::size_t spareFileHandles();

// The processors this process may run on; at least one.
unsigned processorCount();

}  // namespace tarnpcx::platform

#endif
