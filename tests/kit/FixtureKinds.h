#ifndef TARNPCX_TESTS_FIXTURE_KINDS_H
#define TARNPCX_TESTS_FIXTURE_KINDS_H

#include <cstdint>
#include <vector>

// Small PCX files of every layout the reader accepts, in the shapes that
// stress it: odd widths, padded scan lines, runs crossing scan lines, old
// versions without a colour table, and files long enough to need refills.
namespace fixturekinds {

struct FixtureKind {
    const char* name;
    uint8_t bitsPerPlane;
    uint8_t planes;
    int32_t width;
    int32_t height;
    int32_t bytesPerLine;  // 0: the fewest that hold a row
    uint8_t version;
    bool runsAcrossLines;
    // Zero-length runs (C0 00, which write nothing) early in the data: enough
    // of them make one scan line outgrow the input buffer, and one marker of
    // them ends the first buffer without its value byte.
    int32_t zeroRuns = 0;
};

const std::vector<FixtureKind>& fixtureKinds();

// The file for a kind; the same bytes on every call.
std::vector<uint8_t> buildFixture(const FixtureKind& kind);

}  // namespace fixturekinds

#endif
