/*
 * Checks how a run-length decoder turns packed input into rows of a fixed byte count. The table
 * cases call setup, setSkipBytes and setInput once, then decodeRow repeatedly on the same codec,
 * because a run longer than its row is carried into the next call. They compare the decoded bytes,
 * the status of each call, the run left over and the unread input. The other tests cover a marker
 * cut off from its value byte, reads at the end of the input, and what setup and setInput do to a
 * carried run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "PcxPackbitsCodec.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct RowCase {
    const char* name;
    int32_t rowBytes;
    // Decoded bytes to drop after a row. A carried run pays first: C4 AA with 2-byte rows and a
    // skip of 2 writes two AA, drops the other two and leaves the following 11 unread. A run met
    // while dropping goes whole, even if it is longer than the skip.
    int32_t skipBytes;
    Bytes input;
    Bytes expectedRows;  // every row, one after another
    int32_t rows;
    // One status per decodeRow call. Input 01 for a 4-byte row gives 1 without a skip but 0 with a
    // skip of 1, so a 1 does not prove that the row was filled.
    Bytes expectedResults;
    int32_t runCountAfter;
    int32_t availableAfter;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const RowCase& c, std::ostream* out) { *out << c.name; }

class CodecRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(CodecRows, DecodesRowAfterRow) {
    const RowCase& c = GetParam();
    PcxPackbitsCodec codec;
    // At one bit per pixel, a width of rowBytes * 8 makes the codec's row exactly rowBytes long.
    EXPECT_EQ(codec.setup(c.rowBytes * 8, 1), c.rowBytes);
    codec.setSkipBytes(c.skipBytes);
    codec.setInput(c.input.data(), static_cast<int32_t>(c.input.size()));

    Bytes rows;
    Bytes results;
    for (int32_t i = 0; i < c.rows; ++i) {
        Bytes row(static_cast<size_t>(c.rowBytes), 0xEE);
        results.push_back(static_cast<uint8_t>(codec.decodeRow(row.data())));
        rows.insert(rows.end(), row.begin(), row.end());
    }
    EXPECT_EQ(rows, c.expectedRows);
    EXPECT_EQ(results, c.expectedResults);
    EXPECT_EQ(codec.runCount(), c.runCountAfter);
    EXPECT_EQ(codec.available(), c.availableAfter);
}

// 0xEE marks bytes the codec left as the caller's buffer held them.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodecRows,
    ::testing::Values(
        RowCase{"LiteralsAndRun", 4, 0, {0x01, 0x02, 0xC3, 0x05}, {1, 2, 5, 5}, 1, {1}, 1, 0},
        RowCase{"RunCrossesRows", 3, 0, {0xC5, 0x09, 0x07}, {9, 9, 9, 9, 9, 7}, 2, {1, 1}, 0, 0},
        RowCase{"CarriedRunPaysForDrop", 2, 2, {0xC4, 0xAA, 0x11}, {0xAA, 0xAA}, 1, {1}, 0, 1},
        RowCase{"DropConsumesRunWhole", 2, 1, {0x01, 0x02, 0xC3, 0x00, 0x05, 0x06}, {1, 2, 5, 6}, 2, {1, 0}, 0, 0},
        RowCase{"ShortInputNoDrop", 4, 0, {0x01}, {1, 0xEE, 0xEE, 0xEE}, 1, {1}, 0, 0},
        RowCase{"ShortInputWithDrop", 4, 1, {0x01}, {1, 0xEE, 0xEE, 0xEE}, 1, {0}, 0, 0},
        RowCase{"ZeroLengthRunWritesNothing", 1, 0, {0xC0, 0x7F, 0x42}, {0x42}, 1, {1}, 0, 0},
        RowCase{"CarriedRunWrittenWithoutInput", 2, 0, {0xC4, 0x33}, {0x33, 0x33, 0x33, 0x33}, 2, {1, 1}, 0, 0},
        RowCase{"LongLiteralStretch", 12, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xC1, 0xFF},
                {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xFF}, 1, {1}, 0, 0},
        RowCase{"DropLiteralsThenNextRow", 2, 3, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 6, 7}, 2, {1, 0}, 0, 0}),
    [](const ::testing::TestParamInfo<RowCase>& param) { return param.param.name; });

TEST(PcxPackbitsCodec, MarkerWithoutValueByteIsLeftForTheNextInput) {
    PcxPackbitsCodec codec;
    codec.setup(32, 1);
    const uint8_t data[] = {0x01, 0xC5, 0x09};
    codec.setInput(data, 2);  // the value byte 09 is not part of the input yet
    Bytes row(4, 0xEE);
    EXPECT_EQ(codec.decodeRow(row.data()), 0);
    EXPECT_EQ(row, (Bytes{1, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(codec.available(), 1);

    // The resumable form finishes the same line once the rest has arrived.
    PcxPackbitsCodec resumed;
    resumed.setup(32, 1);
    resumed.setInput(data, 2);
    Bytes line(4, 0xEE);
    resumed.beginLine();
    EXPECT_EQ(resumed.continueLine(line.data()), PcxPackbitsCodec::LineStatus::Starved);
    // The input starts again at the unread marker, so the caller has to hand C5 over a second
    // time, now with its value.
    resumed.setInput(data + 1, 2);
    EXPECT_EQ(resumed.continueLine(line.data()), PcxPackbitsCodec::LineStatus::Complete);
    EXPECT_EQ(line, (Bytes{1, 9, 9, 9}));
    // The run of 5 fills the three bytes still open in the line, which leaves 2.
    EXPECT_EQ(resumed.runCount(), 2);
}

TEST(PcxPackbitsCodec, NeverReadsPastItsInput) {
    // The input lives at the very end of a heap block, so a read past it is
    // caught by the address sanitizer.
    for (const Bytes& tail : {Bytes{0xC5}, Bytes{0x01, 0xC5}, Bytes{0xC2, 0x01, 0xC9}}) {
        std::unique_ptr<uint8_t[]> block(new uint8_t[tail.size()]);
        std::memcpy(block.get(), tail.data(), tail.size());
        PcxPackbitsCodec codec;
        codec.setup(8 * 8, 1);
        codec.setSkipBytes(3);
        codec.setInput(block.get(), static_cast<int32_t>(tail.size()));
        // Eight bytes are more than any of these inputs can fill, so decoding has to run into the
        // end of the block.
        Bytes row(8);
        codec.decodeRow(row.data());
        EXPECT_GE(codec.available(), 0);
        // At most the final marker, which has no value byte, may stay unread.
        EXPECT_LE(codec.available(), 1);
    }
}

TEST(PcxPackbitsCodec, SetupComputesRowBytes) {
    PcxPackbitsCodec codec;
    const struct {
        int32_t width, bits, rowBytes;
    } cases[] = {{13, 1, 2}, {5, 4, 3}, {0, 8, 0}, {640, 1, 80}, {3, 24, 9}};
    for (const auto& c : cases) {
        EXPECT_EQ(codec.setup(c.width, c.bits), c.rowBytes) << c.width << "x" << c.bits;
        EXPECT_EQ(codec.rowBytes(), c.rowBytes);
    }
}

TEST(PcxPackbitsCodec, SetupClearsTheCarriedRunButSetInputKeepsIt) {
    PcxPackbitsCodec codec;
    codec.setup(8, 1);
    const uint8_t data[] = {0xC5, 0x09};
    codec.setInput(data, 2);
    uint8_t row[1];
    codec.decodeRow(row);
    EXPECT_EQ(codec.runCount(), 4);
    // An input of length 0 replaces the old one, yet the 4 bytes still owed by the run of 5 stay
    // pending.
    codec.setInput(data, 0);
    EXPECT_EQ(codec.runCount(), 4);
    codec.setup(8, 1);
    EXPECT_EQ(codec.runCount(), 0);
}

TEST(PcxPackbitsCodec, InterfaceAnswers) {
    PcxPackbitsCodec codec;
    TarnCodec& asHost = codec;
    EXPECT_STREQ(asHost.name(), "ZSOFT PACKBITS");
    EXPECT_EQ(asHost.reserved8(), 1);
    EXPECT_EQ(asHost.reserved9(5), 0);
    EXPECT_EQ(asHost.reserved10(5), 1);
    std::unique_ptr<TarnCodec, TarnReleaser> fresh(asHost.newInstance());
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh->name(), "ZSOFT PACKBITS");
    EXPECT_EQ(fresh->available(), 0);
}

}  // namespace
