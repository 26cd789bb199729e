// PBM, PGM, PPM and PAM made from the reader's rows, in bands.

#include "output/netpbm/NetpbmRowWriter.h"

#include <algorithm>
#include <cstring>

namespace tarnpcx {

namespace {

bool isGrey(const uint8_t* rgb) { return rgb[0] == rgb[1] && rgb[1] == rgb[2]; }

bool isBlackOrWhite(const uint8_t* rgb) { return isGrey(rgb) && (rgb[0] == 0 || rgb[0] == 255); }

bool bitAt(const uint8_t* row, uint32_t x) { return ((row[x / 8] >> (7 - x % 8)) & 1u) != 0; }

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kLittleEndian = true;
#else
constexpr bool kLittleEndian = false;
#endif

// Eight pixels' colours, each red | green << 8 | blue << 16 in `colour`,
// as three 8-byte stores: half the stores of one a pixel, and none
// overlapping. Little-endian only, where the first byte is the lowest.
void putEightPixels(uint8_t* out, const uint64_t* color, const uint8_t* index) {
    const uint64_t p0 = color[index[0]], p1 = color[index[1]], p2 = color[index[2]], p3 = color[index[3]];
    const uint64_t p4 = color[index[4]], p5 = color[index[5]], p6 = color[index[6]], p7 = color[index[7]];
    // Stored one by one: gathered in an array, they would be built on the
    // stack and read back in one 16-byte load, which stalls.
    const uint64_t first = p0 | p1 << 24 | p2 << 48;
    const uint64_t second = p2 >> 16 | p3 << 8 | p4 << 32 | p5 << 56;
    const uint64_t third = p5 >> 8 | p6 << 16 | p7 << 40;
    std::memcpy(out, &first, 8);
    std::memcpy(out + 8, &second, 8);
    std::memcpy(out + 16, &third, 8);
}

}  // namespace

NetpbmLayout::Kind smallestNetpbmKind(NetpbmLayout::Rows rows, int32_t colors, const uint8_t* palette) {
    if (rows == NetpbmLayout::Rows::Bits) {
        return NetpbmLayout::Kind::Bitmap;
    }
    if (rows == NetpbmLayout::Rows::Rgb || palette == nullptr) {
        return NetpbmLayout::Kind::Pixmap;
    }
    bool blackAndWhite = true;
    for (int32_t i = 0; i < colors; ++i) {
        const uint8_t* entry = palette + 3 * i;
        if (!isGrey(entry)) {
            return NetpbmLayout::Kind::Pixmap;
        }
        blackAndWhite = blackAndWhite && isBlackOrWhite(entry);
    }
    return blackAndWhite ? NetpbmLayout::Kind::Bitmap : NetpbmLayout::Kind::Greymap;
}

bool NetpbmRowWriter::fail() {
    error_ = output_.error();
    return false;
}

bool NetpbmRowWriter::begin(std::FILE* file, const NetpbmLayout& layout, const FileThreads& threads) {
    layout_ = layout;
    if (layout.rows == NetpbmLayout::Rows::Indices && (layout.palette == nullptr || layout.colors <= 0)) {
        error_ = "no palette for the colour indices";
        return false;
    }
    static const char* const kTupleTypes[] = {"BLACKANDWHITE", "GRAYSCALE", "RGB"};
    static const int kDepths[] = {1, 1, 3};
    static const int kMaxvals[] = {1, 255, 255};
    static const char* const kMagics[] = {"P4", "P5", "P6"};
    const auto kind = static_cast<int>(layout.kind);
    char header[160];
    if (layout.pam) {
        std::snprintf(header, sizeof header, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n",
                      layout.width, layout.height, kDepths[kind], kMaxvals[kind], kTupleTypes[kind]);
    } else if (layout.kind == NetpbmLayout::Kind::Bitmap) {
        std::snprintf(header, sizeof header, "P4\n%u %u\n", layout.width, layout.height);
    } else {
        std::snprintf(header, sizeof header, "%s\n%u %u\n255\n", kMagics[kind], layout.width, layout.height);
    }
    const bool packed = !layout.pam && layout.kind == NetpbmLayout::Kind::Bitmap;
    const std::size_t bytes = packed ? (static_cast<std::size_t>(layout.width) + 7) / 8
                                     : static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(kDepths[kind]);
    outBytes_ = bytes;
    lookup_.clear();
    if (layout.kind == NetpbmLayout::Kind::Pixmap && layout.rows == NetpbmLayout::Rows::Indices) {
        lookup_.assign(256 * 4, 0);
        wideLookup_.assign(256, 0);
        for (int i = 0; i < 256; ++i) {
            const uint8_t* const entry = layout.palette + 3 * (i < layout.colors ? i : 0);
            std::memcpy(&lookup_[4 * static_cast<std::size_t>(i)], entry, 3);
            wideLookup_[static_cast<std::size_t>(i)] = entry[0] | uint64_t{entry[1]} << 8 | uint64_t{entry[2]} << 16;
        }
    } else if (layout.kind == NetpbmLayout::Kind::Pixmap && layout.rows == NetpbmLayout::Rows::Bits) {
        lookup_.assign(256 * 24, 0);
        for (int value = 0; value < 256; ++value) {
            for (int bit = 0; bit < 8; ++bit) {
                std::memset(&lookup_[24 * static_cast<std::size_t>(value) + 3 * static_cast<std::size_t>(bit)],
                            ((value >> (7 - bit)) & 1) != 0 ? 255 : 0, 3);
            }
        }
    }
    // Rows of RGB are already what the file holds.
    BandedOutput::MakeRows makeRows;
    if (layout.kind != NetpbmLayout::Kind::Pixmap || layout.rows != NetpbmLayout::Rows::Rgb) {
        makeRows = [this, inBytes = layout.rowBytes()](const uint8_t* in, std::size_t rows, uint8_t* out) {
            for (std::size_t r = 0; r < rows; ++r) {
                makeRow(in + r * inBytes, out + r * outBytes_);
            }
        };
    }
    row_.assign(layout.rowBytes(), 0);
    if (!output_.begin(file, header, std::strlen(header), layout.rowBytes(), bytes, layout.height, std::move(makeRows),
                       threads)) {
        return fail();
    }
    return true;
}

// The grey level of pixel x, 0 to 255, for bitmap and greymap output.
uint8_t NetpbmRowWriter::grey(uint32_t x, const uint8_t* row) const {
    if (layout_.rows == NetpbmLayout::Rows::Bits) {
        return bitAt(row, x) ? 255 : 0;
    }
    if (layout_.rows == NetpbmLayout::Rows::Indices) {
        const uint8_t index = row[x] < layout_.colors ? row[x] : 0;
        return layout_.palette[3 * index];
    }
    return row[3 * x];  // only greys reach here
}

// One row as the file holds it. Called on several threads at once, so it
// changes nothing; it may store up to BandedOutput::kSlackBytes past the
// row, for a last 4-byte store and the pixels of a partly used last byte.
void NetpbmRowWriter::makeRow(const uint8_t* row, uint8_t* out) const {
    const uint32_t width = layout_.width;
    switch (layout_.kind) {
        case NetpbmLayout::Kind::Bitmap:
            if (layout_.pam) {
                for (uint32_t x = 0; x < width; ++x) {
                    out[x] = grey(x, row) != 0 ? 1 : 0;  // PAM: 1 is white
                }
            } else if (layout_.rows == NetpbmLayout::Rows::Bits) {
                // PBM's 1 is black, the rows' 0; bits past the width stay 0.
                for (std::size_t i = 0; i < outBytes_; ++i) {
                    out[i] = static_cast<uint8_t>(~row[i]);
                }
                if (width % 8 != 0) {
                    out[outBytes_ - 1] &= static_cast<uint8_t>(0xFFu << (8 - width % 8));
                }
            } else {
                std::fill(out, out + outBytes_, 0);
                for (uint32_t x = 0; x < width; ++x) {
                    if (grey(x, row) == 0) {
                        out[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));  // PBM: 1 is black
                    }
                }
            }
            break;
        case NetpbmLayout::Kind::Greymap:
            for (uint32_t x = 0; x < width; ++x) {
                out[x] = grey(x, row);
            }
            break;
        case NetpbmLayout::Kind::Pixmap:
            if (layout_.rows == NetpbmLayout::Rows::Rgb) {
                break;  // never called: these rows are written as they come
            }
            // Through local pointers: a byte store may alias this object,
            // so the members would be read again for every pixel.
            const uint8_t* const lookup = lookup_.data();
            if (layout_.rows == NetpbmLayout::Rows::Indices) {
                std::size_t x = 0;
                if (kLittleEndian) {
                    const uint64_t* const color = wideLookup_.data();
                    for (; x + 8 <= width; x += 8) {
                        putEightPixels(out + 3 * x, color, row + x);
                    }
                }
                // Whole 4-byte stores; each pixel's spare byte is overwritten
                // by the next pixel.
                for (; x < width; ++x) {
                    std::memcpy(out + 3 * x, lookup + 4 * static_cast<std::size_t>(row[x]), 4);
                }
            } else {
                for (std::size_t i = 0; i < (width + 7) / 8; ++i) {
                    std::memcpy(out + 24 * i, lookup + 24 * static_cast<std::size_t>(row[i]), 24);
                }
            }
            break;
    }
}

uint8_t* NetpbmRowWriter::nextRow() { return error_.empty() ? row_.data() : nullptr; }

bool NetpbmRowWriter::putRow() {
    uint8_t* const to = output_.nextRow();
    if (to == nullptr) {
        return fail();
    }
    std::memcpy(to, row_.data(), row_.size());
    return output_.putRow() ? true : fail();
}

bool NetpbmRowWriter::finish() { return output_.finish() ? true : fail(); }

}  // namespace tarnpcx
