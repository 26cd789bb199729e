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

// The bytes of one plane's scan line that `width` pixels fill; the rest of
// bytesPerLine is padding.
constexpr int64_t pcxPixelBytes(int64_t width, int32_t bitsPerPlane) noexcept { return (width * bitsPerPlane + 7) / 8; }

// Image kinds the reader accepts, from (bits per plane, planes).
enum class PcxLayout { Unsupported, Monochrome, EmptyRows, Planar, Packed, Indexed8, Rgb24 };

PcxLayout classifyPcxLayout(int32_t bitsPerPlane, uint32_t planes) noexcept;

#endif
