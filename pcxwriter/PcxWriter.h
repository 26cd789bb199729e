#ifndef TARNPCX_PCXWRITER_PCX_WRITER_H
#define TARNPCX_PCXWRITER_PCX_WRITER_H

#include <array>
#include <cstdint>
#include <vector>

// Builds PCX files from pixels the caller chose, for tests, fuzz seeds,
// benchmarks and samples. It writes what real encoders write and, on
// request, the odd shapes real files have (padding, runs across lines).
namespace pcxwriter {

struct PcxSpec {
    uint8_t version = 5;
    uint8_t bitsPerPlane = 8;
    uint8_t planes = 1;
    int32_t width = 1;
    int32_t height = 1;
    int32_t xMin = 0;
    int32_t yMin = 0;
    // 0: the fewest bytes that hold a row of one plane.
    int32_t bytesPerLine = 0;
    // Dots per inch, as most encoders write them.
    int32_t hDpi = 72;
    int32_t vDpi = 72;
    std::array<uint8_t, 48> headerPalette{};
    // For 8 bits x 1 plane: the 0x0C marker and 768-byte table after the data.
    bool trailer = true;
    std::array<uint8_t, 768> trailerPalette{};
    // Encode the whole image as one run-length stream, so runs cross scan lines.
    bool runsAcrossLines = false;
    // Store every byte as a one-byte run, never as a literal.
    bool runsOnly = false;
};

// A spec of the given layout and size with every other field at its default.
PcxSpec makeSpec(uint8_t bitsPerPlane, uint8_t planes, int32_t width, int32_t height, int32_t bytesPerLine = 0);

int32_t bytesPerLineFor(const PcxSpec& spec);

// Decoded scan lines as stored: height x planes x bytesPerLine bytes.
// pixels holds width x height colour indices (2^bits x planes colours), or
// width x height RGB triples for 8 bits x 3 planes. Padding bytes are 0.
std::vector<uint8_t> layoutScanlines(const PcxSpec& spec, const std::vector<uint8_t>& pixels);

// PCX run-length encoding of data; runs never exceed 63.
std::vector<uint8_t> encodeRunLength(const uint8_t* data, std::size_t size, bool runsOnly = false);

// Header (128 bytes) followed by the encoded scan lines and, where asked, the trailer.
std::vector<uint8_t> writePcxFromScanlines(const PcxSpec& spec, const std::vector<uint8_t>& scanlines);
std::vector<uint8_t> writePcx(const PcxSpec& spec, const std::vector<uint8_t>& pixels);

// A DCX container of these PCX files: the magic number, the page offsets
// ending with 0, then the pages in order.
std::vector<uint8_t> writeDcx(const std::vector<std::vector<uint8_t>>& pages);

// Only the 128-byte header.
std::vector<uint8_t> writeHeader(const PcxSpec& spec);

}  // namespace pcxwriter

#endif
