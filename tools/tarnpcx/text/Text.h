#ifndef TARNPCX_TOOL_TEXT_H
#define TARNPCX_TOOL_TEXT_H

#include <cstdint>
#include <string>

#include "Wording.h"

// The small pieces of wording every report uses, written once.
namespace tarnpcx {

using hostkit::hexByte;
using hostkit::plural;

// ASCII letters lowered; other bytes as they are (names of formats and options).
std::string lowerCase(std::string text);

// A file name as plain text output shows it: unchanged unless it holds a
// control character (a newline, ESC), which would break the one-line-each
// promise or reach the terminal; then quoted as ls quotes it for a shell,
// 'a'$'\n''b', so that it can be pasted back.
std::string escapedName(const std::string& name);

// Control characters of a line written as \ooo, so that whatever a detail
// holds, the line stays one line and says nothing to the terminal.
std::string oneLine(const std::string& text);

// A text as a JSON string, valid UTF-8 whatever the bytes: a byte that is
// not part of a UTF-8 sequence (a file name may hold any) becomes U+FFFD, so
// that every line parses.
std::string jsonString(const std::string& value);

}  // namespace tarnpcx

#endif
