#include "ModuleDecode.h"

#include <algorithm>
#include <memory>

#include "FileStream.h"

namespace {

constexpr int64_t kMaxPixels = int64_t{1} << 26;
// Bytes past the row the reader may write; any change to them is an overrun.
constexpr std::size_t kGuardBytes = 64;
constexpr uint8_t kGuardFill = 0xA5;

enum Photometric { kBlackIsZero = 1, kRgb = 2, kPalette = 3 };

struct RowLayout {
    std::size_t bytes = 0;
    const char* fault = nullptr;
};

RowLayout rowLayout(int32_t photometric, TarnTagValue bitsPerSample, TarnTagValue samples, int32_t width) {
    const auto w = static_cast<std::size_t>(width);
    if (photometric == kBlackIsZero && bitsPerSample == 1 && samples == 1) {
        return {(w + 7) / 8, nullptr};
    }
    if (photometric == kRgb && bitsPerSample == 8 && samples == 3) {
        return {3 * w, nullptr};
    }
    if (photometric == kPalette && bitsPerSample == 8 && samples == 1) {
        return {w, nullptr};
    }
    return {0, "no row layout for these tags"};
}

void convertRow(const uint8_t* row, int32_t photometric, const uint8_t* colorMap, int32_t width,
                ModuleDecoding& out) {
    std::vector<uint8_t>& rgb = out.picture.rgb;
    for (int32_t x = 0; x < width; ++x) {
        if (photometric == kRgb) {
            rgb.insert(rgb.end(), row + 3 * x, row + 3 * x + 3);
        } else if (photometric == kBlackIsZero) {
            const auto bit = static_cast<uint8_t>((row[x / 8] >> (7 - x % 8)) & 1);
            out.indices.push_back(bit);
            rgb.insert(rgb.end(), 3, bit != 0 ? 255 : 0);
        } else {
            out.indices.push_back(row[x]);
            rgb.insert(rgb.end(), colorMap + 3 * row[x], colorMap + 3 * row[x] + 3);
        }
    }
}

bool tag(TarnFileReader& reader, int32_t id, TarnTagValue& value) { return reader.getTag(id, &value) == 1; }

}  // namespace

ModuleDecoding decodeThroughModule(TarnFileAnalyzer& analyzer, const std::string& path) {
    ModuleDecoding out;
    hostkit::FileStream stream(path);
    if (!stream.good()) {
        out.fault = path + ": " + stream.error();
        return out;
    }
    std::unique_ptr<TarnFileReader, TarnReleaser> reader(analyzer.newReader(&stream));
    if (reader == nullptr) {
        out.fault = "newReader gave null";
        return out;
    }
    out.opened = reader->open(0) == 1;
    if (!out.opened) {
        return out;
    }
    TarnTagValue width = 0, height = 0, bitsPerSample = 0, photometric = 0, samples = 0, colorMap = 0;
    if (!tag(*reader, kTagImageWidth, width) || !tag(*reader, kTagImageLength, height) ||
        !tag(*reader, kTagBitsPerSample, bitsPerSample) || !tag(*reader, kTagPhotometric, photometric) ||
        !tag(*reader, kTagSamplesPerPixel, samples) || !tag(*reader, kTagColorMap, colorMap)) {
        out.fault = "a basic tag is unsupported";
        return out;
    }
    if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxPixels) {
        out.fault = "unusable size " + std::to_string(width) + "x" + std::to_string(height);
        return out;
    }
    out.photometric = static_cast<int32_t>(photometric);
    const RowLayout layout = rowLayout(out.photometric, bitsPerSample, samples, static_cast<int32_t>(width));
    if (layout.fault != nullptr || (photometric == kPalette && colorMap == 0)) {
        out.fault = layout.fault != nullptr ? layout.fault : "index rows without a colour map";
        return out;
    }
    const auto* map = reinterpret_cast<const uint8_t*>(colorMap);
    out.picture.width = static_cast<int32_t>(width);
    out.picture.height = static_cast<int32_t>(height);
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    out.picture.rgb.reserve(3 * pixels);
    out.indices.reserve(photometric == kRgb ? 0 : pixels);

    // One buffer for every row, as a host would use it; rows the data does
    // not cover keep what it held.
    std::vector<uint8_t> row(layout.bytes + kGuardBytes, kGuardFill);
    std::fill(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(layout.bytes), uint8_t{0});
    for (int32_t y = 0; y < height; ++y) {
        if (reader->readRow(y, row.data()) != 1) {
            out.fault = "readRow(" + std::to_string(y) + ") failed";
            return out;
        }
        if (std::any_of(row.begin() + static_cast<std::ptrdiff_t>(layout.bytes), row.end(),
                        [](uint8_t b) { return b != kGuardFill; })) {
            out.fault = "readRow(" + std::to_string(y) + ") wrote past the row";
            return out;
        }
        convertRow(row.data(), out.photometric, map, out.picture.width, out);
    }
    return out;
}
