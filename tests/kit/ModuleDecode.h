#ifndef TARNPCX_TESTS_MODULE_DECODE_H
#define TARNPCX_TESTS_MODULE_DECODE_H

#include <cstdint>
#include <string>
#include <vector>

#include "RgbPicture.h"
#include "TarnFileAnalyzer.h"

// A file as the module delivers it to a host, turned into RGB.
struct ModuleDecoding {
    bool opened = false;
    // Set when the file opened but could not be read in full or out-wrote a row.
    std::string fault;
    int32_t photometric = 0;
    RgbPicture picture;
    // One byte per pixel: the colour index, or the bit of a monochrome row.
    // Empty for RGB rows.
    std::vector<uint8_t> indices;
};

// Opens `path` through a reader of `analyzer` over a file stream, reads
// every row and converts it: 1-bit rows with bit 0 black and bit 1 white,
// RGB rows as they are, index rows through the 768-byte colour map.
ModuleDecoding decodeThroughModule(TarnFileAnalyzer& analyzer, const std::string& path);

#endif
