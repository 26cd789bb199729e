#ifndef TARNPCX_TESTS_TOOL_SLOW_PICTURE_H
#define TARNPCX_TESTS_TOOL_SLOW_PICTURE_H

#include <filesystem>

// Wide 24-bit rows, each slow to compress, so that stopping after a row
// takes a while: a conversion still running when an interruption comes.
void writeSlowRgb(const std::filesystem::path& file);

#endif
