#ifndef TARNPCX_TOOL_NETPBM_ROW_WRITER_H
#define TARNPCX_TOOL_NETPBM_ROW_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output/BandedOutput.h"

namespace tarnpcx {

struct NetpbmLayout {
    // What the output holds, smallest first: PBM, PGM, PPM, or the PAM tuple
    // types BLACKANDWHITE, GRAYSCALE, RGB.
    enum class Kind { Bitmap, Greymap, Pixmap };
    // What the rows given to writeRow hold.
    enum class Rows {
        Bits,     // packed bits, most significant first, 0 black
        Indices,  // one palette index per byte
        Rgb,      // red, green, blue bytes
    };
    Kind kind = Kind::Pixmap;
    bool pam = false;  // P7 with a TUPLTYPE instead of P4, P5 or P6
    Rows rows = Rows::Rgb;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t colours = 0;               // Indices: entries of `palette`
    const uint8_t* palette = nullptr;  // Indices: red-green-blue entries
};

// The smallest kind that shows these rows without loss: black-and-white
// bits or a palette of only black and white is a bitmap, a palette of only
// greys a greymap, anything else a pixmap.
NetpbmLayout::Kind smallestNetpbmKind(NetpbmLayout::Rows rows, int32_t colours, const uint8_t* palette);

// Writes binary PBM, PGM, PPM or PAM, taking one row at a time and
// writing bands of rows (see BandedOutput), made on `workers` threads when
// there are any. Every step answers false after an error; error() says
// what.
class NetpbmRowWriter {
public:
    bool begin(std::FILE* file, const NetpbmLayout& layout, unsigned workers = 0);
    bool writeRow(const uint8_t* row);
    bool finish();

    const std::string& error() const { return error_; }

private:
    // Bytes of a row given to writeRow.
    static std::size_t rowBytes(const NetpbmLayout& layout);
    bool fail();
    uint8_t grey(uint32_t x, const uint8_t* row) const;
    void makeRow(const uint8_t* row, uint8_t* out) const;

    NetpbmLayout layout_;
    std::size_t outBytes_ = 0;  // of one row in the file
    // Pixmap from indices: each index's red, green, blue and a spare byte,
    // indices past the palette as entry 0. Pixmap from bits: each byte's
    // eight pixels, 24 bytes.
    std::vector<uint8_t> lookup_;
    std::vector<uint64_t> wideLookup_;  // pixmap from indices: the same colours as whole words
    std::string error_;
    BandedOutput output_;  // last: its workers use the members above until it goes
};

}  // namespace tarnpcx

#endif
