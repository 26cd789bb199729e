#ifndef TARNPCX_PCX_FORMAT_H
#define TARNPCX_PCX_FORMAT_H

#include <cstdint>

// The byte values that make a file PCX and that this project reads, in one
// place for the module's analyzer and reader and for the tool that explains
// their answers.
namespace pcxformat {

constexpr uint8_t kManufacturer = 0x0A;  // the first byte of every PCX file

// The third byte. Uncompressed files exist, but only run-length ones are read.
constexpr uint8_t kEncodingNone = 0;
constexpr uint8_t kEncodingRunLength = 1;

// The second byte: which colour table a file carries.
constexpr uint8_t kVersionWithHeaderPalette = 2;  // 16 colours in the header
constexpr uint8_t kVersionWithoutPalette = 3;     // the built-in 16 colours
constexpr uint8_t kVersionWithPalette = 5;        // the header's or the 256-colour trailer's

constexpr bool isRecognisedVersion(uint8_t version) noexcept {
    return version == 0 || version == kVersionWithHeaderPalette || version == kVersionWithoutPalette ||
           version == kVersionWithPalette;
}

// A full colour table: 256 red, green, blue triples.
constexpr int32_t kColorMapBytes = 768;

// What ends an 8-bit file: a marker byte, then its 256-colour table.
constexpr uint8_t kTrailerMarker = 0x0C;
constexpr int32_t kTrailerBytes = 1 + kColorMapBytes;

// The header's table: 16 red, green, blue triples.
constexpr int32_t kHeaderPaletteBytes = 48;

// The 16 colours a file without a table of its own is shown with (red,
// green, blue): the reader gives them to such files, and the tool offers
// them as the standard palette to write with.
constexpr uint8_t kBuiltInPalette[kHeaderPaletteBytes] = {
    0,   0,   0,   0,   0,   128, 0,   128, 0,   0,   128, 128, 128, 0,   0,   128,
    0,   128, 128, 128, 0,   128, 128, 128, 192, 192, 192, 0,   0,   255, 0,   255,
    0,   0,   255, 255, 255, 0,   0,   255, 0,   255, 255, 255, 0,   255, 255, 255,
};

}  // namespace pcxformat

#endif
