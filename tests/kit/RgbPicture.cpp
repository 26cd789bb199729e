/*
 * Loads reference pictures from PPM files and tells how a decoded picture differs from one.
 * Loading parses the size loosely, then rebuilds the one accepted header from it and compares
 * bytes, and it fills the picture only once every check has passed. The comparison looks at sizes
 * first, since pixel positions mean nothing between pictures of different widths.
 */
#include "RgbPicture.h"

#include <cstdio>
#include <sstream>

#include "FileBytes.h"

namespace {

// Largest picture a reference may hold; keeps a damaged header from asking for gigabytes.
constexpr int64_t kMaxPixels = int64_t{1} << 26;

std::string rgbText(const uint8_t* p) {
    // The longest text, 255,255,255, takes 12 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%u,%u,%u", p[0], p[1], p[2]);
    return text;
}

}  // namespace

bool loadCanonicalPpm(const std::string& path, RgbPicture& picture, std::string& error) {
    std::string bytes;
    if (!readFileBytes(path, bytes)) {
        error = "cannot read " + path;
        return false;
    }
    int width = 0, height = 0;
    // The product is widened to 64 bits before multiplying, as 100000 x 100000 would overflow an
    // int.
    const bool parsed = std::sscanf(bytes.c_str(), "P6 %d %d", &width, &height) == 2 && width > 0 && height > 0 &&
                        int64_t{width} * height <= kMaxPixels;
    // Byte for byte the canonical form, so equal pictures are equal files.
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    // sscanf takes any white space and leading zeros; this comparison refuses them.
    if (!parsed || bytes.compare(0, header.size(), header) != 0) {
        error = path + ": not a canonical P6 header";
        return false;
    }
    const std::size_t headerLength = header.size();
    const std::size_t dataBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    // The header matched, so the subtraction cannot wrap. A 2x2 picture has 11 header bytes and
    // must have 12 more.
    if (bytes.size() - headerLength != dataBytes) {
        error = path + ": data size does not match the header";
        return false;
    }
    picture.width = width;
    picture.height = height;
    picture.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(headerLength), bytes.end());
    return true;
}

std::string describeDifference(const RgbPicture& ours, const RgbPicture& reference) {
    std::ostringstream out;
    if (ours.width != reference.width || ours.height != reference.height) {
        out << "size " << ours.width << "x" << ours.height << ", reference " << reference.width << "x"
            << reference.height;
        return out.str();
    }
    if (ours.rgb == reference.rgb) {
        return {};
    }
    const std::size_t pixels = ours.rgb.size() / 3;
    std::size_t differing = 0, first = pixels;
    for (std::size_t i = 0; i < pixels; ++i) {
        if (ours.rgb[3 * i] != reference.rgb[3 * i] || ours.rgb[3 * i + 1] != reference.rgb[3 * i + 1] ||
            ours.rgb[3 * i + 2] != reference.rgb[3 * i + 2]) {
            // Takes i at the first difference and keeps it afterwards, while the count goes on.
            first = differing++ == 0 ? i : first;
        }
    }
    const auto width = static_cast<std::size_t>(ours.width);
    // The pixel number becomes column and row: number 13 at width 5 is (3,2).
    out << differing << " of " << pixels << " pixels differ, first at (" << first % width << "," << first / width
        << "): ours " << rgbText(&ours.rgb[3 * first]) << ", reference " << rgbText(&reference.rgb[3 * first]);
    return out.str();
}
