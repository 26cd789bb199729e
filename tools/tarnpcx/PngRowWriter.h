#ifndef TARNPCX_TOOL_PNG_ROW_WRITER_H
#define TARNPCX_TOOL_PNG_ROW_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include <png.h>

namespace tarnpcx {

struct PngLayout {
    enum class Type {
        Grey1,    // rows of packed bits, most significant first, 0 black
        Palette,  // rows of one index per byte; stored at the fewest bits that hold `colours`
        Rgb8,     // rows of red, green, blue bytes
    };
    Type type = Type::Rgb8;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t colours = 0;             // Palette: 2 to 256 entries
    const uint8_t* palette = nullptr;  // Palette: `colours` red-green-blue entries
    // The resolution, written as pHYs when both are set; 0 when unknown.
    uint32_t pixelsPerMetreX = 0;
    uint32_t pixelsPerMetreY = 0;
};

// Writes a PNG one row at a time, so memory stays at one row whatever the
// image size. Every step answers false after an error; error() says what.
class PngRowWriter {
public:
    PngRowWriter();
    ~PngRowWriter();
    PngRowWriter(const PngRowWriter&) = delete;
    PngRowWriter& operator=(const PngRowWriter&) = delete;

    bool begin(std::FILE* file, const PngLayout& layout);
    bool writeRow(const uint8_t* row);
    bool finish();

    std::string error() const { return message_; }

private:
    static void onError(png_structp png, png_const_charp message);
    static void onWarning(png_structp png, png_const_charp message);

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    char message_[256] = {};
};

}  // namespace tarnpcx

#endif
