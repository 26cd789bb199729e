#include "FixtureKinds.h"

#include "PcxWriter.h"

namespace fixturekinds {

namespace {
// Pixels mixing runs (left part of each row) with noise (the rest), so both
// markers and literals occur, including literal bytes at 0xC0 and above.
std::vector<uint8_t> choosePixels(const FixtureKind& kind) {
    const bool rgb = kind.bitsPerPlane == 8 && kind.planes == 3;
    const int samples = rgb ? 3 : 1;
    const uint32_t colors = rgb ? 256u : 1u << (kind.bitsPerPlane * kind.planes);
    std::vector<uint8_t> pixels;
    uint32_t noise = 0x2545F491u;
    for (int32_t y = 0; y < kind.height; ++y) {
        for (int32_t x = 0; x < kind.width; ++x) {
            for (int s = 0; s < samples; ++s) {
                noise = noise * 1664525u + 1013904223u;
                const uint32_t v = x < kind.width / 3 ? static_cast<uint32_t>(y * 3 + s) : noise >> 24;
                pixels.push_back(static_cast<uint8_t>(v % colors));
            }
        }
    }
    return pixels;
}
}  // namespace

const std::vector<FixtureKind>& fixtureKinds() {
    static const std::vector<FixtureKind> kinds = {
        {"Mono", 1, 1, 13, 5, 0, 5, false},
        {"MonoPadded", 1, 1, 13, 4, 4, 5, false},
        {"MonoRunsAcrossLines", 1, 1, 16, 6, 0, 5, true},
        {"EmptyRows", 1, 0, 9, 3, 2, 5, false},
        {"Planar2", 1, 2, 10, 4, 0, 5, false},
        {"Planar3Version2", 1, 3, 16, 3, 0, 2, false},
        {"Planar4", 1, 4, 21, 5, 0, 5, false},
        {"Planar4Padded", 1, 4, 8, 4, 2, 0, false},
        {"Packed2", 2, 1, 6, 5, 0, 5, false},
        {"Packed2Padded", 2, 1, 7, 3, 3, 3, false},
        {"Packed4", 4, 1, 5, 4, 4, 5, false},
        {"Indexed8", 8, 1, 7, 4, 0, 5, false},
        {"Indexed8Padded", 8, 1, 7, 3, 8, 5, false},
        {"Indexed8Version3", 8, 1, 9, 3, 0, 3, false},
        {"Indexed8RunsAcrossLines", 8, 1, 12, 5, 0, 5, true},
        {"Indexed8Refills", 8, 1, 301, 24, 0, 5, false},
        {"Rgb24", 8, 3, 5, 3, 0, 5, false},
        {"Rgb24Padded", 8, 3, 5, 3, 6, 2, false},
        {"Rgb24RunsAcrossLines", 8, 3, 6, 4, 0, 5, true},
        {"Rgb24Refills", 8, 3, 190, 12, 0, 5, false},
        {"Indexed8ZeroRuns", 8, 1, 40, 3, 0, 5, false, 2100},
    };
    return kinds;
}

std::vector<uint8_t> buildFixture(const FixtureKind& kind) {
    pcxwriter::PcxSpec spec =
        pcxwriter::makeSpec(kind.bitsPerPlane, kind.planes, kind.width, kind.height, kind.bytesPerLine);
    spec.version = kind.version;
    spec.runsAcrossLines = kind.runsAcrossLines;
    // Distinct table entries, so a colour table taken from the wrong place shows.
    for (std::size_t i = 0; i < spec.headerPalette.size(); ++i) {
        spec.headerPalette[i] = static_cast<uint8_t>(i * 5 + 1);
    }
    for (std::size_t i = 0; i < spec.trailerPalette.size(); ++i) {
        spec.trailerPalette[i] = static_cast<uint8_t>(255 - i);
    }
    std::vector<uint8_t> file = pcxwriter::writePcx(spec, choosePixels(kind));
    if (kind.zeroRuns > 0) {
        // At the first odd offset into the data that starts a marker or literal,
        // so that with enough of them a marker ends a 4096-byte buffer alone.
        std::size_t at = 128;
        do {
            at += file[at] >= 0xC0 ? 2 : 1;
        } while ((at - 128) % 2 == 0);
        std::vector<uint8_t> zeroRuns;
        for (int32_t i = 0; i < kind.zeroRuns; ++i) {
            zeroRuns.insert(zeroRuns.end(), {0xC0, 0x00});
        }
        file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), zeroRuns.begin(), zeroRuns.end());
    }
    return file;
}

}  // namespace fixturekinds
