/*
 * Cuts each fixture at every length from 0 to the whole file and runs a host session on each
 * prefix. A separate codec run over the whole file first works out where each scan line's data
 * ends. A prefix that opens must then deliver the lines it holds in full exactly as the whole file
 * does, while the content of later lines is left open.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CountingAllocator.h"
#include "FixtureKinds.h"
#include "FixtureParam.h"
#include "HostSession.h"
#include "PcxFileReaderPeer.h"
#include "PcxPackbitsCodec.h"
#include "ModuleExports.h"

namespace {

using fixturekinds::FixtureKind;
using hostkit::MemoryStream;

// File offsets by which each scan line's compressed data has fully arrived,
// decoded the way the reader configures its codec.
std::vector<std::size_t> scanLineEnds(const std::vector<uint8_t>& file, const PcxFileReader::Geometry& g, int32_t height) {
    PcxPackbitsCodec codec;
    codec.setSkipBytes(g.skipBytes);
    codec.setup(g.rowBytes * 8, 1);
    const int32_t data = static_cast<int32_t>(file.size()) - 128;
    codec.setInput(file.data() + 128, data);
    std::vector<uint8_t> line(static_cast<std::size_t>(g.rowBytes) + 1);
    std::vector<std::size_t> ends;
    for (int32_t y = 0; y < height; ++y) {
        codec.decodeRow(line.data());
        // Offset in the file, header included: with 300 data bytes and 250 still available, 50 are
        // used and the line ends at 178.
        ends.push_back(128 + static_cast<std::size_t>(data - codec.available()));
    }
    return ends;
}

PcxFileReader::Geometry geometryOf(TarnFileAnalyzer& analyzer, const std::vector<uint8_t>& file) {
    MemoryStream stream(file);
    // Declared after the stream so that it is released first, while the stream it was given still
    // exists.
    std::unique_ptr<TarnFileReader, TarnReleaser> reader(analyzer.newReader(&stream));
    EXPECT_EQ(reader->open(0), 1);
    return PcxFileReaderPeer(*reader).geometry();
}

class Truncation : public ::testing::TestWithParam<FixtureKind> {};

// Each prefix opens or fails cleanly; when it opens, every row call is safe
// and the rows whose data the prefix holds in full are the right ones.
TEST_P(Truncation, EveryPrefixOpensOrFailsCleanly) {
    const FixtureKind& kind = GetParam();
    const std::vector<uint8_t> file = fixturekinds::buildFixture(kind);
    countingallocator::reset();
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(newTarnFileAnalyzer());
    MemoryStream whole(file);
    const hostsession::SessionRecord reference = hostsession::runHostSession(*analyzer, whole);
    ASSERT_EQ(reference.opened, 1);
    // Calls past the last row are made only when the budget covers the whole image, so the extra 3
    // also prove that no row was left out.
    ASSERT_EQ(reference.firstPass.rowsDelivered, kind.height + 3);
    const std::vector<std::size_t> ends = scanLineEnds(file, geometryOf(*analyzer, file), kind.height);
    const long live = countingallocator::liveBlocks();

    for (std::size_t length = 0; length <= file.size(); ++length) {
        MemoryStream stream(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
        const hostsession::SessionRecord cut = hostsession::runHostSession(*analyzer, stream);
        const std::string context = "prefix of " + std::to_string(length) + " bytes";
        // front() is evaluated only when the assertion fails, and then the list is not empty.
        ASSERT_TRUE(cut.problems.empty()) << context << ": " << cut.problems.front();
        ASSERT_EQ(countingallocator::liveBlocks(), live) << context;
        if (cut.opened == 0) continue;
        // Once open has succeeded, rows whose data is cut off must still be answered, not refused.
        ASSERT_FALSE(cut.firstPass.failed) << context;
        std::size_t complete = 0;
        while (complete < ends.size() && ends[complete] <= length) ++complete;
        // With ends of 140, 152 and 170, a prefix of 160 holds 2 complete lines, so 2 * rowSize
        // bytes are compared.
        const std::size_t bytes = complete * cut.rowSize;
        ASSERT_TRUE(std::equal(cut.firstPass.rows.begin(), cut.firstPass.rows.begin() + static_cast<std::ptrdiff_t>(bytes),
                               reference.firstPass.rows.begin()))
            << context << ": one of the first " << complete << " rows differs";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Truncation, ::testing::ValuesIn(fixturekinds::fixtureKinds()), fixtureParamName);

}  // namespace
