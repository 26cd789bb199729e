#ifndef TARNPCX_TESTS_FILE_BYTES_H
#define TARNPCX_TESTS_FILE_BYTES_H

#include <string>

// The whole file in one read; false when it cannot be read.
bool readFileBytes(const std::string& path, std::string& bytes);

#endif
