/*
 * Checks that an opened PCX reader delivers the pixels that were packed into the file. Tests build
 * a file in memory, from pixels, from given scan lines or byte by byte, open it through
 * ReaderHarness and compare the rows. Rows come in sequence: index 0 starts again at the first
 * line and a non-zero index reads the next one, so the order of calls decides what a row holds.
 * Buffers start out as 0xEE, which shows the bytes a call did not write. Later tests cover null
 * buffers, strips, truncated data and a marker split from its value by a refill.
 */
#include <gtest/gtest.h>

#include <vector>

#include "PcxWriter.h"
#include "ReaderHarness.h"

namespace {

using Bytes = std::vector<uint8_t>;
using pcxwriter::PcxSpec;

struct KindCase {
    const char* name;
    uint8_t bits;
    uint8_t planes;
    int32_t width;
    int32_t height;
    int32_t bytesPerLine;  // 0: the fewest that hold a row
    // Lets the writer continue a run from one scan line into the next, so the reader has to carry
    // the rest of it over.
    bool runsAcrossLines;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

// Pixels with runs and changes, so both literals and runs occur.
Bytes choosePixels(const KindCase& c) {
    const bool rgb = c.bits == 8 && c.planes == 3;
    // Planes combine into one colour index, so 1 bit in 4 planes gives 16 values. In 24-bit colour
    // each sample stands alone and has 256.
    const uint32_t colors = 1u << (c.bits * (rgb ? 1 : c.planes));
    Bytes pixels;
    for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t x = 0; x < c.width; ++x) {
            for (int s = 0; s < (rgb ? 3 : 1); ++s) {
                // The left half is constant within a row and the right half changes by 7 per
                // pixel. With 16 colours, width 5 and y = 1 the row is 1, 1, 1, 8, 15.
                const uint32_t v = (x < c.width / 2) ? static_cast<uint32_t>(y + s) : static_cast<uint32_t>(x * 7 + y * 3 + s * 5);
                pixels.push_back(static_cast<uint8_t>(v % colors));
            }
        }
    }
    return pixels;
}

// What readRow must deliver for row y: one byte per pixel (or per sample),
// except monochrome, which keeps the packed bits.
Bytes expectedRow(const KindCase& c, const Bytes& pixels, int32_t y) {
    const bool rgb = c.bits == 8 && c.planes == 3;
    const size_t samples = static_cast<size_t>(c.width) * (rgb ? 3 : 1);
    Bytes row(pixels.begin() + static_cast<std::ptrdiff_t>(samples * y),
              pixels.begin() + static_cast<std::ptrdiff_t>(samples * (y + 1)));
    if (c.bits == 1 && c.planes == 1) {
        Bytes packed(static_cast<size_t>((c.width + 7) / 8), 0);
        for (int32_t x = 0; x < c.width; ++x) {
            // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. Unused bits at
            // the end stay 0.
            if (row[static_cast<size_t>(x)] != 0) packed[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        return packed;
    }
    return row;
}

// Runs the same test for each layout in the table below, with and without padding at the end of
// the lines.
class EveryKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(EveryKind, RowsEqualTheChosenPixels) {
    const KindCase& c = GetParam();
    PcxSpec spec = pcxwriter::makeSpec(c.bits, c.planes, c.width, c.height, c.bytesPerLine);
    // Has to be set before writePcx, which takes its settings from the spec.
    spec.runsAcrossLines = c.runsAcrossLines;
    const Bytes pixels = choosePixels(c);
    ReaderHarness h(pcxwriter::writePcx(spec, pixels));
    ASSERT_EQ(h.open(), 1);
    ASSERT_EQ(h.tag(kTagImageWidth), c.width);
    ASSERT_EQ(h.tag(kTagImageLength), c.height);

    const size_t rowSize = expectedRow(c, pixels, 0).size();
    // The buffer is one byte larger than the row: that byte must stay untouched.
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t y = 0; y < c.height; ++y) {
            // The second pass restarts with index 0 and then asks for 99 each time, which must
            // still deliver the following lines in order.
            Bytes row = h.row(pass == 0 ? y : (y == 0 ? 0 : 99), rowSize + 1);
            EXPECT_EQ(row.back(), 0xEE) << "wrote past the row, y=" << y;
            // The guard byte has been checked and is not part of the picture, so it goes before
            // the comparison.
            row.pop_back();
            ASSERT_EQ(row, expectedRow(c, pixels, y)) << "pass " << pass << " row " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EveryKind,
    ::testing::Values(
        KindCase{"Mono", 1, 1, 21, 5, 0, false},
        KindCase{"MonoPadded", 1, 1, 16, 4, 4, false},
        KindCase{"MonoRunsAcrossLines", 1, 1, 8, 6, 0, true},
        KindCase{"Packed2", 2, 1, 10, 4, 0, false},
        KindCase{"Packed2Padded", 2, 1, 6, 3, 4, false},
        KindCase{"Packed4", 4, 1, 5, 4, 0, false},
        KindCase{"Packed4OddPadded", 4, 1, 3, 3, 3, true},
        KindCase{"Indexed8", 8, 1, 33, 7, 0, false},
        KindCase{"Indexed8OddPadding", 8, 1, 9, 5, 11, true},
        KindCase{"Planar2", 1, 2, 10, 4, 2, false},
        KindCase{"Planar3", 1, 3, 17, 5, 0, false},
        KindCase{"Planar4", 1, 4, 16, 4, 0, false},
        KindCase{"Planar4Padded", 1, 4, 3, 3, 2, true},
        KindCase{"Rgb24", 8, 3, 7, 6, 0, false},
        KindCase{"Rgb24Padded", 8, 3, 3, 4, 4, true}),
    [](const ::testing::TestParamInfo<KindCase>& param) { return param.param.name; });

// Decoded scan lines given directly, for the layouts' own edge cases.
Bytes fileFromScanlines(PcxSpec spec, const Bytes& lines) {
    return pcxwriter::writePcxFromScanlines(spec, lines);
}

TEST(RowLayouts, PlaneMergeInterleaveAndUnpack) {
    // A line holds its planes one after another, and the first plane gives the lowest bit. In
    // TwoPlanes, pixel 4 has a 1 in both AA and 0F and becomes 3, while pixel 9 has it only in the
    // second plane and becomes 2.
    struct Case {
        const char* name;
        uint8_t bits, planes;
        int32_t width, bytesPerLine;
        Bytes line, row;
    } cases[] = {
        {"TwoPlanes", 1, 2, 10, 2, {0xAA, 0x80, 0x0F, 0x40}, {1, 0, 1, 0, 3, 2, 3, 2, 1, 2}},
        {"TwoBit", 2, 1, 6, 2, {0x1B, 0xE4}, {0, 1, 2, 3, 3, 2}},
        {"FourBitPadded", 4, 1, 3, 2, {0x12, 0x34}, {1, 2, 3}},
        {"Rgb", 8, 3, 3, 4, {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33}, {10, 20, 30, 11, 21, 31, 12, 22, 32}},
        // bytesPerLine too small for the width: a plane gives no bits beyond its own bytes.
        {"PlanesTooShort", 1, 2, 12, 1, {0xFF, 0x0F}, {1, 1, 1, 1, 3, 3, 3, 3, 0, 0, 0, 0}},
    };
    // Each case is a single row, given as decoded bytes, so the expected values depend on the
    // layout alone and not on how pixels are packed by the writer.
    for (const Case& c : cases) {
        PcxSpec spec = pcxwriter::makeSpec(c.bits, c.planes, c.width, 1, c.bytesPerLine);
        ReaderHarness h(fileFromScanlines(spec, c.line));
        ASSERT_EQ(h.open(), 1) << c.name;
        EXPECT_EQ(h.row(0, c.row.size()), c.row) << c.name;
    }
}

TEST(RowLayouts, ShortLinesLeaveTheRestOfTheBuffer) {
    // 4 bits, width 8, but only 2 bytes per line: four samples arrive, the rest keeps the buffer.
    PcxSpec spec = pcxwriter::makeSpec(4, 1, 8, 1, 2);
    ReaderHarness h(fileFromScanlines(spec, {0x12, 0x34}));
    ASSERT_EQ(h.open(), 1);
    // Differs from merged planes, where pixels beyond the line's bytes come out as 0: unpacking
    // stops at the last sample and writes nothing more.
    EXPECT_EQ(h.row(0, 8), (Bytes{1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(RowDelivery, MonochromeRowIsRowBytesLong) {
    PcxSpec spec = pcxwriter::makeSpec(1, 1, 10, 2, 2);
    ReaderHarness h(fileFromScanlines(spec, {0xFF, 0xC0, 0x01, 0x40}));
    ASSERT_EQ(h.open(), 1);
    // Ten pixels at one bit take 2 bytes. Three are asked for so that the last can show that
    // nothing was written behind the row.
    EXPECT_EQ(h.row(0, 3), (Bytes{0xFF, 0xC0, 0xEE}));
    EXPECT_EQ(h.row(7, 3), (Bytes{0x01, 0x40, 0xEE})) << "any non-zero index reads the next line";
}

TEST(RowDelivery, EmptyRowKindWritesNothing) {
    // With 0 planes there are no samples to deliver, yet the file opens and rows can be requested.
    PcxSpec spec = pcxwriter::makeSpec(1, 0, 8, 2, 2);
    ReaderHarness h(fileFromScanlines(spec, {1, 2, 3, 4}));
    ASSERT_EQ(h.open(), 1);
    EXPECT_EQ(h.row(0, 2), (Bytes{0xEE, 0xEE}));
    EXPECT_EQ(h.row(1, 2), (Bytes{0xEE, 0xEE}));
}

TEST(RowDelivery, NullBufferIsRoomEnoughOnlyForNothing) {
    // The empty-row kind: rows of 0 bytes, which still take their scan lines.
    ReaderHarness empty(fileFromScanlines(pcxwriter::makeSpec(1, 0, 8, 2, 2), {1, 2, 3, 4}));
    ASSERT_EQ(empty.open(), 1);
    EXPECT_EQ(empty.reader->readRow(0, nullptr), 1);
    EXPECT_EQ(empty.reader->readRow(1, nullptr), 1);
    // A header-only file offers a strip of 0 bytes.
    ReaderHarness headerOnly(pcxwriter::writeHeader(pcxwriter::makeSpec(1, 1, 8, 2)));
    ASSERT_EQ(headerOnly.open(), 1);
    TarnTagValue sizeSlot = 0;
    ASSERT_TRUE(headerOnly.tag(kTagStripByteCounts, sizeSlot));
    // The tag gives the address of the size, so the value has to be read through the pointer.
    ASSERT_EQ(*reinterpret_cast<const int32_t*>(sizeSlot), 0);
    EXPECT_EQ(headerOnly.reader->readStrip(0, nullptr), 1);
    // Rows and strips with bytes to write still need somewhere to put them.
    EXPECT_EQ(headerOnly.reader->readRow(0, nullptr), 0);
    ReaderHarness mono(fileFromScanlines(pcxwriter::makeSpec(1, 1, 8, 2), {0xF0, 0x0F}));
    ASSERT_EQ(mono.open(), 1);
    EXPECT_EQ(mono.reader->readStrip(0, nullptr), 0);
    EXPECT_EQ(mono.reader->readRow(0, nullptr), 0);
    ReaderHarness planar(fileFromScanlines(pcxwriter::makeSpec(1, 3, 8, 1), {1, 2, 3}));
    ASSERT_EQ(planar.open(), 1);
    EXPECT_EQ(planar.reader->readRow(0, nullptr), 0);
}

TEST(RowDelivery, RestartAfterARunCarriedAcrossLinesGivesTheFirstPassAgain) {
    PcxSpec spec = pcxwriter::makeSpec(8, 1, 4, 3);
    // A run of 6 sevens covers row 0 and half of row 1.
    Bytes file = pcxwriter::writeHeader(spec);
    // After the run of 6 the literals complete row 1 with 1, 2 and fill row 2 with 3 to 6.
    for (uint8_t b : {0xC6, 0x07, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}) file.push_back(b);
    // An 8-bit, one-plane file needs this byte and 768 palette bytes at its end in order to open.
    file.push_back(0x0C);
    file.resize(file.size() + 768, 0);
    ReaderHarness h(file);
    ASSERT_EQ(h.open(), 1);
    const std::vector<Bytes> expected{{7, 7, 7, 7}, {7, 7, 1, 2}, {3, 4, 5, 6}};
    EXPECT_EQ(h.rows(3, 4), expected);
    // Going back to row 0 decodes the run again from its marker. Its last two sevens must then
    // reach row 1 once more, no more and no fewer.
    EXPECT_EQ(h.row(0, 4), expected[0]);
    EXPECT_EQ(h.row(1, 4), expected[1]);
}

TEST(RowDelivery, ReadStripThenRowZero) {
    PcxSpec spec = pcxwriter::makeSpec(8, 1, 4, 2);
    // 0xC8 lies in the range of run markers, so it cannot be stored as a literal; the file has to
    // hold it as a run.
    const Bytes pixels{1, 2, 3, 4, 0xC8, 0xC8, 0xC8, 9};
    const Bytes file = pcxwriter::writePcx(spec, pixels);
    ReaderHarness h(file);
    ASSERT_EQ(h.open(), 1);
    TarnTagValue sizeSlot = 0;
    ASSERT_TRUE(h.tag(kTagStripByteCounts, sizeSlot));
    const int32_t dataSize = *reinterpret_cast<const int32_t*>(sizeSlot);
    // The rest of the file is the 128-byte header, the 0x0C byte and the 768 palette bytes, 897 in
    // total.
    ASSERT_EQ(dataSize, static_cast<int32_t>(file.size()) - 897);
    Bytes strip(static_cast<size_t>(dataSize));
    EXPECT_EQ(h.reader->readStrip(0, strip.data()), 1);
    // The strip is the packed data as it stands in the file, straight after the header, and not
    // decoded rows.
    EXPECT_EQ(strip, Bytes(file.begin() + 128, file.begin() + 128 + dataSize));
    EXPECT_EQ(h.reader->readRow(1, strip.data()), 0) << "after a strip, rows restart at 0";
    EXPECT_EQ(h.row(0, 4), (Bytes{1, 2, 3, 4}));
    // Row 1 was refused just after the strip, but is delivered once row 0 has set the sequence
    // going again.
    EXPECT_EQ(h.row(1, 4), (Bytes{0xC8, 0xC8, 0xC8, 9}));
}

TEST(RowDelivery, TruncatedDataStillYieldsRows) {
    struct Case {
        uint8_t bits, planes;
        int32_t width;
    } cases[] = {{8, 1, 6}, {1, 4, 8}, {8, 3, 2}, {4, 1, 4}};
    for (const Case& c : cases) {
        PcxSpec spec = pcxwriter::makeSpec(c.bits, c.planes, c.width, 4);
        // Without the trailer the cut below falls in the image data and not in the palette.
        spec.trailer = false;
        spec.runsOnly = true;  // two bytes per decoded byte, so a cut lands inside a line
        KindCase kc{"", c.bits, c.planes, c.width, 4, 0, false};
        Bytes file = pcxwriter::writePcx(spec, choosePixels(kc));
        // Keeps a third of the data. For 6 x 4 pixels of 8 bits, 48 packed bytes become 16, which
        // decode to 8 bytes: row 0 and two bytes of row 1.
        const size_t cut = 128 + (file.size() - 128) / 3;
        file.resize(cut);
        if (c.bits == 8 && c.planes == 1) {  // keep the trailer so the file opens
            file.push_back(0x0C);
            file.resize(file.size() + 768, 0);
        }
        ReaderHarness h(file);
        ASSERT_EQ(h.open(), 1);
        // Three planes occur here only with 24-bit colour, which has three bytes per pixel; the
        // other kinds deliver one.
        const size_t rowSize = static_cast<size_t>(c.width) * (c.planes == 3 ? 3 : 1);
        // Goes two rows past the height of 4, and those calls must also return 1 and stay within
        // the buffer.
        for (int32_t y = 0; y < 6; ++y) {
            Bytes row(rowSize + 1, 0xEE);
            EXPECT_EQ(h.reader->readRow(y, row.data()), 1);
            EXPECT_EQ(row.back(), 0xEE);
        }
    }
}

TEST(RowDelivery, FirstLineCutShortShowsZerosNotOldMemory) {
    PcxSpec spec = pcxwriter::makeSpec(1, 4, 16, 2);
    Bytes file = pcxwriter::writeHeader(spec);
    file.push_back(0xC1);  // one byte of plane 0, then the data ends
    file.push_back(0xFF);
    ReaderHarness h(file);
    ASSERT_EQ(h.open(), 1);
    Bytes expected(16, 0);
    // Only the first 8 pixels have a bit, and only in plane 0, so they are 1. The bytes of the
    // line that never arrived must count as 0.
    for (int x = 0; x < 8; ++x) expected[static_cast<size_t>(x)] = 1;
    EXPECT_EQ(h.row(0, 16), expected);
}

TEST(RowDelivery, MarkerSplitFromItsValueAtTheBufferEndIsFinishedInTheSameRow) {
    // Zero-length runs fill the whole input buffer, so the line's real
    // bytes arrive only with the next refill.
    PcxSpec spec = pcxwriter::makeSpec(8, 1, 4, 2);
    Bytes file = pcxwriter::writeHeader(spec);
    file.push_back(0x01);
    // The size starts at 129 and grows by 2, so the loop ends at 4223 and the condition below
    // holds. The marker C3 then becomes byte 4096 of the data, the last one in the buffer.
    while (file.size() < 128 + 4096 - 1) {
        file.push_back(0xC0);
        file.push_back(0x00);
    }
    // The buffer (4096 bytes) now ends with a marker whose value byte is the first of the next read.
    if (file.size() == 128 + 4096 - 1) file.push_back(0xC3);
    for (uint8_t b : {0x05, 0x06, 0x07, 0x08, 0x09, 0x0A}) file.push_back(b);
    file.push_back(0x0C);
    file.resize(file.size() + 768, 0);
    ReaderHarness h(file);
    ASSERT_EQ(h.open(), 1);
    // The marker has to survive the refill: C3 is kept until 05 arrives, and the run of three then
    // completes the row.
    EXPECT_EQ(h.row(0, 4), (Bytes{1, 5, 5, 5}));
    EXPECT_EQ(h.row(1, 4), (Bytes{6, 7, 8, 9}));
}

}  // namespace
