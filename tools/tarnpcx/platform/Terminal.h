#ifndef TARNPCX_TOOL_PLATFORM_TERMINAL_H
#define TARNPCX_TOOL_PLATFORM_TERMINAL_H

#include <cstdio>
#include <string>

// The standard streams and the terminal (on Windows, the console) they may
// be: POSIX in platform/posix/, Windows in platform/windows/.
namespace tarnpcx::platform {

bool standardInputIsTerminal();
bool standardOutputIsTerminal();
bool standardErrorIsTerminal();
// Whether `path` names the terminal standard output is on.
bool leadsToStandardOutputTerminal(const std::string& path);
// The width of the terminal standard error is on; 80 when unknown.
int terminalColumns();
// What blanks the line standard error's terminal shows, the cursor left at
// its start: an escape sequence where the terminal takes one, else spaces
// between carriage returns.
std::string lineEraser();
// Standard output is a pipe whose reader has gone, as far as can be told
// without writing to it.
bool standardOutputBroken();
// Writes UTF-8 `text` to `stream` (stdout or stderr): to a terminal as the
// characters it spells, elsewhere as the bytes. False when it failed, with
// errno set.
bool writeText(std::FILE* stream, const std::string& text);

}  // namespace tarnpcx::platform

#endif
