// PCX files from chosen pixels, for tests, seeds, benchmarks and samples.

#include "PcxWriter.h"

#include <cstring>

namespace pcxwriter {

namespace {
// Overwrites two bytes in place, so out must already reach at + 2; nothing is grown or checked.
void put16(std::vector<uint8_t>& out, std::size_t at, int32_t value) {
    out[at] = static_cast<uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// Appends to out and keeps what is there. The bytes 5, 5, 5, 0xC1 become 0xC3 5 0xC1 0xC1: a run
// of three, then a run of one.
void appendEncodedLine(std::vector<uint8_t>& out, const uint8_t* data, std::size_t size, bool runsOnly) {
    std::size_t i = 0;
    while (i < size) {
        const uint8_t value = data[i];
        std::size_t run = 1;
        // 63 is the most that six bits can count, so 100 equal bytes become runs of 63 and 37. The
        // size test stands first so that data is not read past its end.
        while (i + run < size && run < 63 && data[i + run] == value) {
            ++run;
        }
        // A lone byte of 0xC0 or more would be taken for a run marker if it stood alone, so it
        // needs a count byte even for a run of one. With runsOnly, small lone bytes get one too,
        // while equal neighbours are still joined.
        if (run > 1 || value >= 0xC0 || runsOnly) {
            out.push_back(static_cast<uint8_t>(0xC0 | run));
        }
        out.push_back(value);
        i += run;
    }
}
}  // namespace

PcxSpec makeSpec(uint8_t bitsPerPlane, uint8_t planes, int32_t width, int32_t height, int32_t bytesPerLine) {
    PcxSpec spec;
    spec.bitsPerPlane = bitsPerPlane;
    spec.planes = planes;
    spec.width = width;
    spec.height = height;
    spec.bytesPerLine = bytesPerLine;
    return spec;
}

// A positive bytesPerLine wins even when it is too short for the row. Otherwise the bits are
// rounded up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2.
int32_t bytesPerLineFor(const PcxSpec& spec) {
    if (spec.bytesPerLine > 0) {
        return spec.bytesPerLine;
    }
    return (spec.width * spec.bitsPerPlane + 7) / 8;
}

// pixels must hold at least width x height entries, or three times that for RGB; the size is not
// checked.
std::vector<uint8_t> layoutScanlines(const PcxSpec& spec, const std::vector<uint8_t>& pixels) {
    const int32_t bpl = bytesPerLineFor(spec);
    const std::size_t lineBytes = static_cast<std::size_t>(bpl) * spec.planes;
    std::vector<uint8_t> lines(lineBytes * static_cast<std::size_t>(spec.height), 0);
    const bool rgb = spec.bitsPerPlane == 8 && spec.planes == 3;
    for (int32_t y = 0; y < spec.height; ++y) {
        uint8_t* line = lines.data() + lineBytes * static_cast<std::size_t>(y);
        for (int32_t x = 0; x < spec.width; ++x) {
            const std::size_t p = static_cast<std::size_t>(y) * spec.width + x;
            for (int32_t plane = 0; plane < spec.planes; ++plane) {
                uint8_t* planeBytes = line + static_cast<std::size_t>(plane) * bpl;
                if (rgb) {
                    // Pixels beyond a short bytesPerLine are dropped, as they would land in the
                    // next plane's bytes.
                    if (x < bpl) planeBytes[x] = pixels[3 * p + plane];
                    continue;
                }
                const int32_t bits = spec.bitsPerPlane;
                // Each plane stores its own bits of the index: plane 0 the lowest.
                const uint32_t sample = spec.planes > 1 ? (pixels[p] >> plane) & 1u : pixels[p];
                const int32_t bitPos = x * bits;
                if (bitPos / 8 >= bpl) continue;
                // The leftmost pixel takes the highest bits. At 4 bits, x = 0 gives a shift of 4
                // and x = 1 a shift of 0, both in byte 0.
                const int32_t shift = 8 - bits - bitPos % 8;
                // OR joins pixels that share a byte, which relies on lines starting out as zeros.
                // The mask keeps an index that is too large from spilling into its neighbour.
                planeBytes[bitPos / 8] |= static_cast<uint8_t>((sample & ((1u << bits) - 1)) << shift);
            }
        }
    }
    return lines;
}

std::vector<uint8_t> encodeRunLength(const uint8_t* data, std::size_t size, bool runsOnly) {
    std::vector<uint8_t> out;
    appendEncodedLine(out, data, size, runsOnly);
    return out;
}

std::vector<uint8_t> writeHeader(const PcxSpec& spec) {
    std::vector<uint8_t> h(128, 0);
    h[0] = 0x0A;
    h[1] = spec.version;
    h[2] = 1;
    h[3] = spec.bitsPerPlane;
    put16(h, 4, spec.xMin);
    put16(h, 6, spec.yMin);
    // The corners are inclusive: a width of 640 from xMin 0 stores 639.
    put16(h, 8, spec.xMin + spec.width - 1);
    put16(h, 10, spec.yMin + spec.height - 1);
    put16(h, 12, spec.hDpi);
    put16(h, 14, spec.vDpi);
    std::memcpy(h.data() + 16, spec.headerPalette.data(), spec.headerPalette.size());
    h[65] = spec.planes;
    put16(h, 66, bytesPerLineFor(spec));
    put16(h, 68, 1);
    return h;
}

std::vector<uint8_t> writePcxFromScanlines(const PcxSpec& spec, const std::vector<uint8_t>& scanlines) {
    std::vector<uint8_t> out = writeHeader(spec);
    const std::size_t lineBytes = static_cast<std::size_t>(bytesPerLineFor(spec)) * spec.planes;
    // A line length of 0, as with zero planes, must not reach the loop below, where at would never
    // advance.
    if (spec.runsAcrossLines || lineBytes == 0) {
        appendEncodedLine(out, scanlines.data(), scanlines.size(), spec.runsOnly);
    } else {
        // Encoding each line by itself ends every run at the line's end. Each pass reads a full
        // lineBytes, so scanlines must be a whole number of lines.
        for (std::size_t at = 0; at < scanlines.size(); at += lineBytes) {
            appendEncodedLine(out, scanlines.data() + at, lineBytes, spec.runsOnly);
        }
    }
    // trailer is on by default, so the layout is tested as well; other layouts get no table.
    if (spec.trailer && spec.bitsPerPlane == 8 && spec.planes == 1) {
        out.push_back(0x0C);
        out.insert(out.end(), spec.trailerPalette.begin(), spec.trailerPalette.end());
    }
    return out;
}

std::vector<uint8_t> writePcx(const PcxSpec& spec, const std::vector<uint8_t>& pixels) {
    return writePcxFromScanlines(spec, layoutScanlines(spec, pixels));
}

std::vector<uint8_t> writeDcx(const std::vector<std::vector<uint8_t>>& pages) {
    // The directory has room for 1023 offsets and the 0 that ends them.
    constexpr std::size_t kDirectoryBytes = 4 + 4 * 1024;
    std::vector<uint8_t> out(kDirectoryBytes, 0);
    const uint8_t magic[4] = {0xB1, 0x68, 0xDE, 0x3A};
    std::memcpy(out.data(), magic, 4);
    // The size of out before a page is appended is that page's offset, so the first is 4 + 4096 =
    // 4100. Pages after the first 1023 are left out, which keeps the last directory slot 0 as the
    // end mark.
    for (std::size_t i = 0; i < pages.size() && i < 1023; ++i) {
        const auto offset = static_cast<uint32_t>(out.size());
        for (int b = 0; b < 4; ++b) {
            out[4 + 4 * i + static_cast<std::size_t>(b)] = static_cast<uint8_t>(offset >> (8 * b));
        }
        out.insert(out.end(), pages[i].begin(), pages[i].end());
    }
    return out;
}

}  // namespace pcxwriter
