/*
 * Writes an image as binary Netpbm or PAM, converting each incoming row to the form the chosen
 * kind stores. begin() must come first: it keeps the layout, sizes the row buffer, builds the
 * pixmap lookup table and writes the header. Each writeRow() then fills that buffer, or passes RGB
 * rows straight through, and finish() flushes the file without closing it. The palette is kept as
 * a pointer, and bitmap and greymap rows read it, so it must live until the last row is written.
 */
#include "NetpbmRowWriter.h"

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace tarnpcx {

namespace {

bool isGrey(const uint8_t* rgb) { return rgb[0] == rgb[1] && rgb[1] == rgb[2]; }

bool isBlackOrWhite(const uint8_t* rgb) { return isGrey(rgb) && (rgb[0] == 0 || rgb[0] == 255); }

// The leftmost pixel is the top bit: x = 10 reads byte 1 and shifts it right by 5.
bool bitAt(const uint8_t* row, uint32_t x) { return ((row[x / 8] >> (7 - x % 8)) & 1u) != 0; }

}  // namespace

// One coloured entry settles the answer, so the loop stops there. Black and white alone give a
// bitmap, an added 128,128,128 makes it a greymap, and an added 255,0,0 a pixmap. Entries count
// even if no pixel uses them.
NetpbmLayout::Kind smallestNetpbmKind(NetpbmLayout::Rows rows, int32_t colours, const uint8_t* palette) {
    if (rows == NetpbmLayout::Rows::Bits) {
        return NetpbmLayout::Kind::Bitmap;
    }
    if (rows == NetpbmLayout::Rows::Rgb || palette == nullptr) {
        return NetpbmLayout::Kind::Pixmap;
    }
    bool blackAndWhite = true;
    for (int32_t i = 0; i < colours; ++i) {
        const uint8_t* entry = palette + 3 * i;
        if (!isGrey(entry)) {
            return NetpbmLayout::Kind::Pixmap;
        }
        blackAndWhite = blackAndWhite && isBlackOrWhite(entry);
    }
    return blackAndWhite ? NetpbmLayout::Kind::Bitmap : NetpbmLayout::Kind::Greymap;
}

bool NetpbmRowWriter::put(const void* data, std::size_t size) {
    // A short write counts as failure, and errno is read before another call can change it.
    if (std::fwrite(data, 1, size, file_) != size) {
        error_ = std::strerror(errno);
        return false;
    }
    return true;
}

bool NetpbmRowWriter::begin(std::FILE* file, const NetpbmLayout& layout) {
    file_ = file;
    layout_ = layout;
    if (layout.rows == NetpbmLayout::Rows::Indices && (layout.palette == nullptr || layout.colours <= 0)) {
        error_ = "no palette for the colour indices";
        return false;
    }
    static const char* const kTupleTypes[] = {"BLACKANDWHITE", "GRAYSCALE", "RGB"};
    static const int kDepths[] = {1, 1, 3};
    static const int kMaxvals[] = {1, 255, 255};
    static const char* const kMagics[] = {"P4", "P5", "P6"};
    // The kind indexes the four tables above, so their order must match the enumerators of
    // NetpbmLayout::Kind.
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
    // Only PBM packs eight pixels to a byte; a PAM bitmap takes a whole byte for each. At width 10
    // a row is 2 bytes as PBM, 10 as a PAM bitmap or a greymap and 30 as a pixmap.
    const bool packed = !layout.pam && layout.kind == NetpbmLayout::Kind::Bitmap;
    const std::size_t bytes = packed ? (static_cast<std::size_t>(layout.width) + 7) / 8
                                     : static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(kDepths[kind]);
    outBytes_ = bytes;
    lookup_.clear();
    if (layout.kind == NetpbmLayout::Kind::Pixmap && layout.rows == NetpbmLayout::Rows::Indices) {
        // All 256 byte values get an entry, so writeRow needs no range check on an index.
        lookup_.assign(256 * 4, 0);
        for (int i = 0; i < 256; ++i) {
            std::memcpy(&lookup_[4 * static_cast<std::size_t>(i)], layout.palette + 3 * (i < layout.colours ? i : 0), 3);
        }
    } else if (layout.kind == NetpbmLayout::Kind::Pixmap && layout.rows == NetpbmLayout::Rows::Bits) {
        // Value 0x80 becomes three bytes of 255 followed by 21 zeros: one white pixel, then seven
        // black ones.
        lookup_.assign(256 * 24, 0);
        for (int value = 0; value < 256; ++value) {
            for (int bit = 0; bit < 8; ++bit) {
                std::memset(&lookup_[24 * static_cast<std::size_t>(value) + 3 * static_cast<std::size_t>(bit)],
                            ((value >> (7 - bit)) & 1) != 0 ? 255 : 0, 3);
            }
        }
    }
    // Room for a last 4-byte store past the row's end, and for all eight
    // pixels of a partly used last byte.
    out_.assign(bytes + 24, 0);
    // The header goes out last, once the buffers are ready for the first row.
    return put(header, std::strlen(header));
}

// The grey level of pixel x, 0 to 255, for bitmap and greymap output.
uint8_t NetpbmRowWriter::grey(uint32_t x, const uint8_t* row) const {
    if (layout_.rows == NetpbmLayout::Rows::Bits) {
        return bitAt(row, x) ? 255 : 0;
    }
    if (layout_.rows == NetpbmLayout::Rows::Indices) {
        // An index past the palette falls back to entry 0, as in the pixmap lookup table.
        const uint8_t index = row[x] < layout_.colours ? row[x] : 0;
        // Red alone will do, because the palette of a bitmap or greymap holds only greys, whose
        // three components are equal.
        return layout_.palette[3 * index];
    }
    return row[3 * x];  // only greys reach here
}

bool NetpbmRowWriter::writeRow(const uint8_t* row) {
    const uint32_t width = layout_.width;
    switch (layout_.kind) {
        case NetpbmLayout::Kind::Bitmap:
            if (layout_.pam) {
                for (uint32_t x = 0; x < width; ++x) {
                    out_[x] = grey(x, row) != 0 ? 1 : 0;  // PAM: 1 is white
                }
            } else if (layout_.rows == NetpbmLayout::Rows::Bits) {
                // PBM's 1 is black, the rows' 0; bits past the width stay 0.
                uint8_t* const out = out_.data();
                for (std::size_t i = 0; i < outBytes_; ++i) {
                    out[i] = static_cast<uint8_t>(~row[i]);
                }
                if (width % 8 != 0) {
                    // Inverting turned the unused low bits into arbitrary values. At width 10 the
                    // mask is 0xC0, which keeps the last byte's two real pixels.
                    out_[outBytes_ - 1] &= static_cast<uint8_t>(0xFFu << (8 - width % 8));
                }
            } else {
                // The loop below only sets bits, so black pixels of the previous row would
                // otherwise remain.
                std::fill(out_.begin(), out_.end(), 0);
                for (uint32_t x = 0; x < width; ++x) {
                    if (grey(x, row) == 0) {
                        out_[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));  // PBM: 1 is black
                    }
                }
            }
            break;
        case NetpbmLayout::Kind::Greymap:
            for (uint32_t x = 0; x < width; ++x) {
                out_[x] = grey(x, row);
            }
            break;
        case NetpbmLayout::Kind::Pixmap:
            if (layout_.rows == NetpbmLayout::Rows::Rgb) {
                return put(row, outBytes_);  // already what the file holds
            }
            // Through local pointers: a byte store may alias this object, so
            // the members would be read again for every pixel.
            uint8_t* const out = out_.data();
            const uint8_t* const lookup = lookup_.data();
            if (layout_.rows == NetpbmLayout::Rows::Indices) {
                // Whole 4-byte stores; each pixel's spare byte is overwritten
                // by the next pixel.
                for (std::size_t x = 0; x < width; ++x) {
                    // The last pixel's spare byte lands just past the row, in the buffer's slack,
                    // and is not written to the file.
                    std::memcpy(out + 3 * x, lookup + 4 * static_cast<std::size_t>(row[x]), 4);
                }
            } else {
                // The last input byte is expanded whole. At width 9 two bytes make 48 output
                // bytes, of which the row keeps 27; the 21 extra fit in the 24 bytes of slack.
                for (std::size_t i = 0; i < (width + 7) / 8; ++i) {
                    std::memcpy(out + 24 * i, lookup + 24 * static_cast<std::size_t>(row[i]), 24);
                }
            }
            break;
    }
    return put(out_.data(), outBytes_);
}

bool NetpbmRowWriter::finish() {
    // Buffered bytes may reach the disk only now, so a full disk can first show up here, after
    // every writeRow has succeeded.
    if (std::fflush(file_) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace tarnpcx
