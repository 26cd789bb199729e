// The header's little-endian fields read out of its 128 bytes, once for the
// module and the tool.
#include "PcxHeader.h"

#include <cstring>

namespace {
// Where each field lies.
enum Offset : int {
    // These are byte positions in the stored header, not members of PcxHeader. parsePcxHeader and
    // writePcxHeader both go through them, so a changed position moves reading and writing
    // together.
    kManufacturerAt = 0, kVersionAt = 1, kEncodingAt = 2, kBitsAt = 3,
    kXMinAt = 4, kYMinAt = 6, kXMaxAt = 8, kYMaxAt = 10, kHDpiAt = 12, kVDpiAt = 14,
    kPlanesAt = 65, kBytesPerLineAt = 66, kPaletteInfoAt = 68,
};

// The low byte comes first: 0x80 0x02 gives 0x0280, which is 640. The result lies in 0 to 65535
// and is never negative, whatever the bytes.
int32_t littleEndian16(const uint8_t* p) { return static_cast<int32_t>(p[0] | (p[1] << 8)); }

// Only the low 16 bits survive, so 65536 is stored as 0 and littleEndian16 cannot get it back.
void put16(uint8_t* p, int32_t value) {
    p[0] = static_cast<uint8_t>(value & 0xFF);
    p[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}
}  // namespace

// Nothing is checked here: an unknown version or an xMax below xMin comes back as stored, and
// judging it is left to the caller. The array reference makes the compiler insist on exactly 128
// bytes.
PcxHeader parsePcxHeader(const uint8_t (&bytes)[PcxHeader::kSize]) noexcept {
    PcxHeader h{};
    h.manufacturer = bytes[kManufacturerAt];
    h.version = bytes[kVersionAt];
    h.encoding = bytes[kEncodingAt];
    h.bitsPerPlane = bytes[kBitsAt];
    h.xMin = littleEndian16(bytes + kXMinAt);
    h.yMin = littleEndian16(bytes + kYMinAt);
    h.xMax = littleEndian16(bytes + kXMaxAt);
    h.yMax = littleEndian16(bytes + kYMaxAt);
    h.hDpi = littleEndian16(bytes + kHDpiAt);
    h.vDpi = littleEndian16(bytes + kVDpiAt);
    h.planes = bytes[kPlanesAt];
    h.bytesPerLine = littleEndian16(bytes + kBytesPerLineAt);
    return h;
}

void writePcxHeader(const PcxHeader& h, const uint8_t* palette48, uint8_t paletteInfo,
                    uint8_t (&bytes)[PcxHeader::kSize]) noexcept {
    // bytes is a reference to an array, so sizeof gives 128 rather than the size of a pointer.
    // Clearing comes first because the steps below leave gaps.
    std::memset(bytes, 0, sizeof bytes);
    bytes[kManufacturerAt] = h.manufacturer;
    bytes[kVersionAt] = h.version;
    bytes[kEncodingAt] = h.encoding;
    bytes[kBitsAt] = h.bitsPerPlane;
    put16(bytes + kXMinAt, h.xMin);
    put16(bytes + kYMinAt, h.yMin);
    put16(bytes + kXMaxAt, h.xMax);
    put16(bytes + kYMaxAt, h.yMax);
    put16(bytes + kHDpiAt, h.hDpi);
    put16(bytes + kVDpiAt, h.vDpi);
    // Without a table, bytes 16 to 63 keep their zeros. A table that is given must hold 48
    // readable bytes.
    if (palette48 != nullptr) {
        std::memcpy(bytes + PcxHeader::kPaletteOffset, palette48, 48);
    }
    bytes[kPlanesAt] = h.planes;
    put16(bytes + kBytesPerLineAt, h.bytesPerLine);
    put16(bytes + kPaletteInfoAt, paletteInfo);
}

// Each pair of values maps to one layout, and a pair not named here is Unsupported.
PcxLayout classifyPcxLayout(int32_t bitsPerPlane, uint32_t planes) noexcept {
    switch (bitsPerPlane) {
        case 1:
            // Zero planes are accepted only at 1 bit; at the other depths they are Unsupported.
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
