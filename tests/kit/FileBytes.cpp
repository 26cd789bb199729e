/*
 * Opens the file at its end to learn its size, then rewinds and reads; an empty file gives true
 * and empty bytes.
 */
#include "FileBytes.h"

#include <fstream>

bool readFileBytes(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    return static_cast<bool>(in.read(bytes.data(), static_cast<std::streamsize>(size)));
}
