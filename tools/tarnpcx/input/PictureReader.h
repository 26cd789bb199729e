#ifndef TARNPCX_TOOL_PICTURE_READER_H
#define TARNPCX_TOOL_PICTURE_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The pictures the tool writes PCX from: PNG (through libspng) and netpbm's
// PBM, PGM, PPM and PAM (through libnetpbm). Rows come one at a time, every
// sample reduced to 8 bits, so that a picture costs a few rows of memory,
// not the picture; an interlaced PNG is the exception, decoded whole.
namespace tarnpcx {

class InputFile;

enum class PictureFormat { None, Png, Netpbm };

// What the first bytes say: a PNG signature, or P1 to P7.
PictureFormat pictureFormatOf(const uint8_t* head, std::size_t count);

// The samples of each row the reader gives, 8 bits each.
enum class PictureSamples {
    Indexed,    // one palette index a pixel
    Grey,       // one grey value
    GreyAlpha,  // grey, then alpha (255 opaque)
    Rgb,        // red, green, blue
    RgbAlpha,   // red, green, blue, alpha
};

int samplesPerPixel(PictureSamples samples);

struct PictureFacts {
    const char* format = "";  // "PNG", "PBM", "PGM", "PPM", "PAM"
    uint32_t width = 0;
    uint32_t height = 0;
    PictureSamples samples = PictureSamples::Rgb;
    // The file's own depth: 1, 2, 4, 8 or 16 for PNG; for netpbm the bits
    // its largest value needs. A grey of 1, 2 or 4 bits holds only as many greys.
    int bitDepth = 8;
    // Indexed: red, green, blue, alpha for each entry, in the file's order.
    std::vector<uint8_t> palette;
    bool interlaced = false;
    // Dots per inch from PNG's pHYs in metres; 0 when the file gives none.
    int32_t hDpi = 0;
    int32_t vDpi = 0;
};

// An interlaced PNG is decoded whole, which is refused beyond this many
// bytes (16384 x 16384 RGBA), and beyond what its file's data can fill.
constexpr uint64_t kLargestInterlacedBytes = uint64_t{1} << 30;

// Opening reads the header only; the rows' buffers are made at the first
// row, so that a caller can refuse a picture by its size for nothing.
class PictureReader {
public:
    virtual ~PictureReader() = default;

    // Opens the picture at the start of `input`; null with `error` set when
    // it cannot be read.
    static std::unique_ptr<PictureReader> open(const InputFile& input, std::string& error);

    const PictureFacts& facts() const { return facts_; }
    std::size_t rowBytes() const {
        return static_cast<std::size_t>(facts_.width) * static_cast<std::size_t>(samplesPerPixel(facts_.samples));
    }

    // The next row into `out` (rowBytes()); false with error() set when the
    // file fails there.
    virtual bool readRow(uint8_t* out) = 0;
    // Back to the first row, for a second reading.
    virtual bool rewind() = 0;

    const std::string& error() const { return error_; }

protected:
    PictureFacts facts_;
    std::string error_;
};

}  // namespace tarnpcx

#endif
