/*
 * Turns one file into an RGB picture by driving a host session over a file stream: open, basic
 * attributes, size and layout checks, then the rows from 0 upward, each passed through convertRow.
 * A file the reader declines comes back with opened false and no fault text; the other early
 * returns name their fault. After a fault in row y the picture keeps its full width and height,
 * while rgb holds just the y rows before it.
 */
#include "ModuleDecode.h"

#include <algorithm>
#include <memory>

#include "FileStream.h"
#include "ImageSession.h"

namespace {

// 67,108,864 pixels, which bounds the rgb reservation at 201,326,592 bytes.
constexpr int64_t kMaxPixels = int64_t{1} << 26;
// Bytes past the row the reader may write; any change to them is an overrun.
constexpr std::size_t kGuardBytes = 64;
constexpr uint8_t kGuardFill = 0xA5;

// The rows this helper turns into RGB.
bool convertible(const hostkit::ImageAttributes& a) {
    // Each photometric value is tied to one depth because convertRow picks the byte layout from
    // the photometric alone.
    return (a.photometric == kPhotometricBlackIsZero && a.bitsPerSample == 1 && a.samplesPerPixel == 1) ||
           (a.photometric == kPhotometricRgb && a.bitsPerSample == 8 && a.samplesPerPixel == 3) ||
           (a.photometric == kPhotometricPalette && a.bitsPerSample == 8 && a.samplesPerPixel == 1);
}

// Appends to out, so rows must come in ascending order. Index rows need a non-null colorMap, which
// the caller has checked.
void convertRow(const uint8_t* row, int32_t photometric, const uint8_t* colorMap, int32_t width,
                ModuleDecoding& out) {
    std::vector<uint8_t>& rgb = out.picture.rgb;
    for (int32_t x = 0; x < width; ++x) {
        if (photometric == kPhotometricRgb) {
            rgb.insert(rgb.end(), row + 3 * x, row + 3 * x + 3);
        } else if (photometric == kPhotometricBlackIsZero) {
            // The leftmost pixel is the highest bit: x = 10 reads row[1] shifted right by 5.
            const auto bit = static_cast<uint8_t>((row[x / 8] >> (7 - x % 8)) & 1);
            out.indices.push_back(bit);
            rgb.insert(rgb.end(), 3, bit != 0 ? 255 : 0);
        } else {
            out.indices.push_back(row[x]);
            rgb.insert(rgb.end(), colorMap + 3 * row[x], colorMap + 3 * row[x] + 3);
        }
    }
}

}  // namespace

ModuleDecoding decodeThroughModule(TarnFileAnalyzer& analyzer, const std::string& path) {
    ModuleDecoding out;
    hostkit::FileStream stream(path);
    if (!stream.good()) {
        out.fault = path + ": " + stream.error();
        return out;
    }
    hostkit::ImageSession session;
    const hostkit::ImageSession::Opened opened = session.open(analyzer, stream);
    if (opened == hostkit::ImageSession::Opened::NoReader) {
        out.fault = "newReader gave null";
        return out;
    }
    out.opened = opened == hostkit::ImageSession::Opened::Yes;
    if (!out.opened) {
        return out;
    }
    if (!session.readAttributes()) {
        out.fault = "a basic tag is unsupported";
        return out;
    }
    const hostkit::ImageAttributes& a = session.attributes();
    // Checked before anything is allocated: 8192x8192 just passes, 8193x8192 does not.
    if (a.width <= 0 || a.height <= 0 || a.width * a.height > kMaxPixels) {
        out.fault = "unusable size " + std::to_string(a.width) + "x" + std::to_string(a.height);
        return out;
    }
    out.photometric = static_cast<int32_t>(a.photometric);
    if (!convertible(a) || (a.photometric == kPhotometricPalette && a.colorMap == nullptr)) {
        out.fault = !convertible(a) ? "no row layout for these tags" : "index rows without a colour map";
        return out;
    }
    const std::size_t rowBytes = session.rowBytes();
    out.picture.width = static_cast<int32_t>(a.width);
    out.picture.height = static_cast<int32_t>(a.height);
    const auto pixels = static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height);
    out.picture.rgb.reserve(3 * pixels);
    out.indices.reserve(a.photometric == kPhotometricRgb ? 0 : pixels);

    // One buffer for every row, as a host would use it; rows the data does
    // not cover keep what it held.
    std::vector<uint8_t> row(rowBytes + kGuardBytes, kGuardFill);
    // Clears the row part alone, so pixels the data never covers start as 0 and the guard keeps
    // its fill.
    std::fill(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(rowBytes), uint8_t{0});
    for (int32_t y = 0; y < out.picture.height; ++y) {
        if (!session.readRow(y, row.data())) {
            out.fault = "readRow(" + std::to_string(y) + ") failed";
            return out;
        }
        // Tested after each row and before its conversion, so the fault names the first row that
        // overran.
        if (std::any_of(row.begin() + static_cast<std::ptrdiff_t>(rowBytes), row.end(),
                        [](uint8_t b) { return b != kGuardFill; })) {
            out.fault = "readRow(" + std::to_string(y) + ") wrote past the row";
            return out;
        }
        convertRow(row.data(), out.photometric, a.colorMap, out.picture.width, out);
    }
    return out;
}
