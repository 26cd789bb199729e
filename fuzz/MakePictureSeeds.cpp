// Writes the picture fuzzer's seeds into a folder: PNG of every colour
// type the tool's own PNG writer makes, and netpbm of every kind, plain and
// raw, at widths that end inside a byte.
#include <cstdio>
#include <string>
#include <vector>

#include "output/png/PngRowWriter.h"

namespace {

// True only if every byte was written and the close succeeded. The close comes first in the last
// expression so that it also runs after a short write, and its result counts because buffered
// bytes may only reach the disk then.
bool writeText(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

bool writePng(const std::string& path, tarnpcx::PngLayout layout) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    tarnpcx::PngRowWriter writer;
    const std::size_t rowBytes = layout.rowBytes();
    bool ok = writer.begin(file, layout);
    // The first failed row ends the loop and skips finish(), but the file is still closed below.
    for (uint32_t y = 0; ok && y < layout.height; ++y) {
        std::vector<uint8_t> row(rowBytes);
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // With a positive colors, each byte stays below it: for 4 colours, byte 1 of row 2 is
            // (7 + 26) % 4 = 1.
            row[i] = static_cast<uint8_t>((i * 7 + y * 13) % static_cast<std::size_t>(layout.colors > 0 ? layout.colors : 256));
        }
        ok = writer.writeRow(row.data());
    }
    ok = ok && writer.finish();
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // The layout keeps only a pointer to these bytes, so the vector must stay alive and unresized
    // while palette files are written.
    std::vector<uint8_t> palette(3 * 256);
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 5);
    bool ok = true;
    for (uint32_t width : {1u, 7u, 9u, 33u}) {
        const std::string w = std::to_string(width);
        tarnpcx::PngLayout layout;
        layout.width = width;
        layout.height = 3;
        layout.rows = tarnpcx::RowLayout::Rows::Bits;
        // The call stands left of && so that an earlier failure doesn't stop later files from
        // being written.
        ok = writePng(folder + "/grey1-" + w + ".png", layout) && ok;
        layout.rows = tarnpcx::RowLayout::Rows::Rgb;
        // The layout is reused, so these values also hold for the palette files below.
        layout.pixelsPerMetreX = layout.pixelsPerMetreY = 11811;
        ok = writePng(folder + "/rgb-" + w + ".png", layout) && ok;
        layout.rows = tarnpcx::RowLayout::Rows::Indices;
        layout.palette = palette.data();
        for (int colors : {4, 16, 256}) {
            layout.colors = colors;
            ok = writePng(folder + "/palette" + std::to_string(colors) + "-" + w + ".png", layout) && ok;
        }
        std::string plain = "P3\n# a comment\n" + w + " 2\n255\n";
        std::string raw = "P6\n" + w + " 2\n65535\n";
        std::string grey = "P5\n" + w + " 2\n15\n";
        std::string bits = "P4\n" + w + " 2\n";
        std::string pam = "P7\nWIDTH " + w + "\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        for (uint32_t i = 0; i < 2 * width; ++i) {
            plain += std::to_string(i % 256) + " 0 255\n";
            // A maximum of 65535 means two bytes per sample, high byte first: pixel 3 is red
            // 0x0300, green 0xFF10, blue 1. The braced list keeps the zero bytes, which would end
            // a C string.
            raw += std::string{static_cast<char>(i), 0, static_cast<char>(0xFF), 0x10, 0, 1};
            grey += static_cast<char>(i % 16);
            pam += std::string{static_cast<char>(i), 2, 3, static_cast<char>(i % 2 ? 255 : 0)};
        }
        // Each row is padded to whole bytes: width 9 takes 2 bytes, so 4 for both rows.
        bits += std::string(2 * ((width + 7) / 8), static_cast<char>(0xA5));
        // Here a failure skips the rest of this width's netpbm files, though later widths still
        // run.
        ok = writeText(folder + "/plain-" + w + ".ppm", plain) && writeText(folder + "/raw16-" + w + ".ppm", raw) &&
             writeText(folder + "/grey-" + w + ".pgm", grey) && writeText(folder + "/bits-" + w + ".pbm", bits) &&
             writeText(folder + "/alpha-" + w + ".pam", pam) && ok;
    }
    return ok ? 0 : 1;
}
