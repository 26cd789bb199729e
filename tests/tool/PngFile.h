#ifndef TARNPCX_TESTS_PNG_FILE_H
#define TARNPCX_TESTS_PNG_FILE_H

#include <cstdint>
#include <string>
#include <vector>

// A PNG file as libpng reads it back, samples unpacked to one byte each.
struct PngFile {
    std::string error;  // set when it could not be read
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;  // PNG_COLOR_TYPE_*
    std::vector<uint8_t> palette;  // red-green-blue entries
    std::vector<uint8_t> samples;  // grey value bits, indices, or RGB triples
    uint32_t pixelsPerMetreX = 0;  // from pHYs; 0 without one
    uint32_t pixelsPerMetreY = 0;
};

PngFile readPngFile(const std::string& path);

#endif
