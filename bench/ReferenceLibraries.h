#ifndef TARNPCX_BENCH_REFERENCE_LIBRARIES_H
#define TARNPCX_BENCH_REFERENCE_LIBRARIES_H

#include <cstdint>
#include <vector>

// General-purpose image libraries timed on the same files, when the build
// found them. Each decodes a whole PCX file from memory and frees the result.
struct ReferenceLibrary {
    const char* name;
    bool (*decode)(const std::vector<uint8_t>& file);
};

std::vector<ReferenceLibrary> referenceLibraries();

#endif
