#ifndef TARNPCX_TOOL_NETPBM_ROW_WRITER_H
#define TARNPCX_TOOL_NETPBM_ROW_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

// Writes binary PBM, PGM, PPM or PAM one row at a time. Every step answers
// false after an error; error() says what.
class NetpbmRowWriter {
public:
    bool begin(std::FILE* file, const NetpbmLayout& layout);
    bool writeRow(const uint8_t* row);
    bool finish();

    const std::string& error() const { return error_; }

private:
    bool put(const void* data, std::size_t size);
    uint8_t grey(uint32_t x, const uint8_t* row) const;

    std::FILE* file_ = nullptr;
    NetpbmLayout layout_;
    std::vector<uint8_t> out_;
    std::size_t outBytes_ = 0;  // of out_, one row; out_ has slack for whole-word stores
    // Pixmap from indices: each index's red, green, blue and a spare byte,
    // indices past the palette as entry 0. Pixmap from bits: each byte's
    // eight pixels, 24 bytes.
    std::vector<uint8_t> lookup_;
    std::string error_;
};

}  // namespace tarnpcx

#endif
