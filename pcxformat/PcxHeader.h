#ifndef TARNPCX_PCX_HEADER_H
#define TARNPCX_PCX_HEADER_H

#include <cstdint>

// The fields of the 128-byte PCX header that decoding depends on.
struct PcxHeader {
    static constexpr int32_t kSize = 128;
    static constexpr int32_t kPaletteOffset = 16;

    uint8_t manufacturer;
    uint8_t version;
    uint8_t encoding;
    uint8_t bitsPerPlane;
    int32_t xMin, yMin, xMax, yMax;
    int32_t hDpi, vDpi;  // the resolution; hosts may keep it, decoding ignores it
    uint8_t planes;
    int32_t bytesPerLine;
};

PcxHeader parsePcxHeader(const uint8_t (&bytes)[PcxHeader::kSize]) noexcept;

// The 128 bytes of a header with these fields, the given 16-colour table
// and palette-info word (1: colour) at the places parsePcxHeader reads them;
// every other byte is 0.
void writePcxHeader(const PcxHeader& header, const uint8_t* palette48, uint8_t paletteInfo,
                    uint8_t (&bytes)[PcxHeader::kSize]) noexcept;

// The bytes of one plane's scan line that `width` pixels fill; the rest of
// bytesPerLine is padding.
constexpr int64_t pcxPixelBytes(int64_t width, int32_t bitsPerPlane) noexcept { return (width * bitsPerPlane + 7) / 8; }

// How the reader splits a decoded scan line: the bytes of the row it keeps,
// then the padding it decodes and drops. A planar line is kept whole; a
// single plane keeps the bytes its pixels fill, at most bytesPerLine. A run
// that starts in the dropped padding is dropped whole, even where it goes on
// past the line's end.
struct PcxLineSplit {
    int32_t rowBytes;
    int32_t skipBytes;
};
constexpr PcxLineSplit pcxLineSplit(int32_t width, int32_t bitsPerPlane, int32_t planes, int32_t bytesPerLine) noexcept {
    const int32_t lineBytes = planes > 1 ? planes * bytesPerLine : bytesPerLine;
    int32_t rowBytes = (width * bitsPerPlane * planes + 7) / 8;
    if (rowBytes > lineBytes || planes > 1) {
        rowBytes = lineBytes;
    }
    return {rowBytes, lineBytes - rowBytes};
}

// Image kinds the reader accepts, from (bits per plane, planes).
enum class PcxLayout { Unsupported, Monochrome, EmptyRows, Planar, Packed, Indexed8, Rgb24 };

PcxLayout classifyPcxLayout(int32_t bitsPerPlane, uint32_t planes) noexcept;

#endif
