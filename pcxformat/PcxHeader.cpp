// The header's little-endian fields read out of its 128 bytes, once for the
// module and the tool.
#include "PcxHeader.h"

namespace {
int32_t littleEndian16(const uint8_t* p) { return static_cast<int32_t>(p[0] | (p[1] << 8)); }
}  // namespace

PcxHeader parsePcxHeader(const uint8_t (&bytes)[PcxHeader::kSize]) noexcept {
    PcxHeader h{};
    h.manufacturer = bytes[0];
    h.version = bytes[1];
    h.encoding = bytes[2];
    h.bitsPerPlane = bytes[3];
    h.xMin = littleEndian16(bytes + 4);
    h.yMin = littleEndian16(bytes + 6);
    h.xMax = littleEndian16(bytes + 8);
    h.yMax = littleEndian16(bytes + 10);
    h.hDpi = littleEndian16(bytes + 12);
    h.vDpi = littleEndian16(bytes + 14);
    h.planes = bytes[65];
    h.bytesPerLine = littleEndian16(bytes + 66);
    return h;
}

PcxLayout classifyPcxLayout(int32_t bitsPerPlane, uint32_t planes) noexcept {
    switch (bitsPerPlane) {
        case 1:
            if (planes == 0) return PcxLayout::EmptyRows;
            if (planes == 1) return PcxLayout::Monochrome;
            if (planes <= 4) return PcxLayout::Planar;
            return PcxLayout::Unsupported;
        case 2:
        case 4:
            return planes == 1 ? PcxLayout::Packed : PcxLayout::Unsupported;
        case 8:
            if (planes == 1) return PcxLayout::Indexed8;
            if (planes == 3) return PcxLayout::Rgb24;
            return PcxLayout::Unsupported;
        default:
            return PcxLayout::Unsupported;
    }
}
