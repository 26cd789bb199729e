// Drives the built module file the way a separately built host does: only
// through the two exported functions and the interfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "MemoryStream.h"
#include "ModuleLoader.h"
#include "PcxWriter.h"
#include "RangeStream.h"

namespace {

TEST(LoadedModule, ReadsAFileThroughTheExportedEntryPoints) {
    // Declared before the analyzer and reader so that it is destroyed after them, since their code
    // comes from the loaded module.
    hostkit::ModuleLoader module;
    ASSERT_TRUE(module.load(TARNPCX_MODULE_PATH)) << module.error();
    EXPECT_STREQ(module.moduleIdentify()(0), "TARN Image File Service");
    EXPECT_STREQ(module.moduleIdentify()(1), "TARN Image File Reader");
    // The strings are numbered from 0 and a null ends the list, so a host can count up until it
    // meets one.
    EXPECT_EQ(module.moduleIdentify()(2), nullptr);

    const pcxwriter::PcxSpec spec = pcxwriter::makeSpec(1, 4, 12, 2);
    std::vector<uint8_t> pixels;
    // Four planes of one bit give 16 colours, so the values 0 to 15 use each of them.
    for (int i = 0; i < 24; ++i) pixels.push_back(static_cast<uint8_t>(i % 16));
    const std::vector<uint8_t> file = pcxwriter::writePcx(spec, pixels);

    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(module.newAnalyzer()());
    ASSERT_NE(analyzer, nullptr);
    EXPECT_STREQ(analyzer->formatName(), "PCX");
    // Identifying gets a stream of its own, so whatever it does to the position cannot affect the
    // reader below.
    hostkit::MemoryStream probe(file);
    EXPECT_EQ(analyzer->identify(&probe, nullptr), 2);

    hostkit::MemoryStream stream(file);
    std::unique_ptr<TarnFileReader, TarnReleaser> reader(analyzer->newReader(&stream));
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->open(0), 1);
    TarnTagValue width = 0, height = 0, photometric = 0, colorMap = 0;
    ASSERT_EQ(reader->getTag(kTagImageWidth, &width), 1);
    ASSERT_EQ(reader->getTag(kTagImageLength, &height), 1);
    ASSERT_EQ(reader->getTag(kTagPhotometric, &photometric), 1);
    ASSERT_EQ(reader->getTag(kTagColorMap, &colorMap), 1);
    EXPECT_EQ(width, 12);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(photometric, 3);
    EXPECT_NE(colorMap, 0);
    for (int32_t y = 0; y < 2; ++y) {
        std::vector<uint8_t> row(12);
        ASSERT_EQ(reader->readRow(y, row.data()), 1);
        EXPECT_EQ(row, std::vector<uint8_t>(pixels.begin() + 12 * y, pixels.begin() + 12 * (y + 1)));
    }
    // The reader goes first, while the stream it was given still exists; the stream is a local
    // object that the test itself owns.
    reader.reset();
    EXPECT_FALSE(stream.isOpen()) << "destroying the reader closes the stream";
    analyzer.reset();
}

// Everything a host learns from one open reader: its tags, its strip and
// its rows, as bytes.
std::vector<uint8_t> readEverything(TarnFileAnalyzer& analyzer, TarnStream& stream) {
    // Stays empty when the file is not identified or not opened. The caller has to check for that,
    // or two failures would compare as equal.
    std::vector<uint8_t> seen;
    if (analyzer.identify(&stream, nullptr) != 2) {
        return seen;
    }
    std::unique_ptr<TarnFileReader, TarnReleaser> reader(analyzer.newReader(&stream));
    if (reader == nullptr || reader->open(0) != 1) {
        return seen;
    }
    TarnTagValue width = 0, height = 0, bits = 0, samples = 0, colorMap = 0, strip = 0;
    reader->getTag(kTagImageWidth, &width);
    reader->getTag(kTagImageLength, &height);
    reader->getTag(kTagBitsPerSample, &bits);
    reader->getTag(kTagSamplesPerPixel, &samples);
    // Narrowing to a byte loses nothing for the small pictures used here, 7 x 3 and 12 x 2.
    seen.insert(seen.end(), {static_cast<uint8_t>(width), static_cast<uint8_t>(height), static_cast<uint8_t>(bits)});
    if (reader->getTag(kTagColorMap, &colorMap) == 1 && colorMap != 0) {
        // The tag value is an address, here of 256 entries of 3 bytes. The bytes are copied while
        // the reader is still alive.
        const auto* table = reinterpret_cast<const uint8_t*>(colorMap);
        seen.insert(seen.end(), table, table + 768);
    }
    if (reader->getTag(kTagStripByteCounts, &strip) == 1 && strip != 0) {
        // This tag also holds an address: it points to the 32-bit size of the strip.
        std::vector<uint8_t> data(static_cast<std::size_t>(*reinterpret_cast<const int32_t*>(strip)));
        seen.push_back(static_cast<uint8_t>(reader->readStrip(0, data.data())));
        seen.insert(seen.end(), data.begin(), data.end());
    }
    // Rounds the bits of a row up to whole bytes: 7 pixels of 8 bits with one sample take 7 bytes.
    std::vector<uint8_t> row(static_cast<std::size_t>((width * bits * samples + 7) / 8));
    for (int32_t y = 0; y < height; ++y) {
        // The status is recorded next to the bytes, so a row that fails in only one of the two
        // streams makes the results differ.
        seen.push_back(static_cast<uint8_t>(reader->readRow(y, row.data())));
        seen.insert(seen.end(), row.begin(), row.end());
    }
    return seen;
}

TEST(LoadedModule, ReadsAPageOfALargerStreamAsAWholeFile) {
    hostkit::ModuleLoader module;
    ASSERT_TRUE(module.load(TARNPCX_MODULE_PATH)) << module.error();
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(module.newAnalyzer()());
    ASSERT_NE(analyzer, nullptr);
    // The 8-bit kind finds its colour table from the end; the 4-plane kind
    // reads 768 bytes from offset 16, past the end of a short page.
    pcxwriter::PcxSpec indexed = pcxwriter::makeSpec(8, 1, 7, 3);
    for (std::size_t i = 0; i < indexed.trailerPalette.size(); ++i) {
        // The product wraps at 256. Neighbouring entries differ, so a table read from a shifted
        // place does not match.
        indexed.trailerPalette[i] = static_cast<uint8_t>(i * 7);
    }
    const pcxwriter::PcxSpec planar = pcxwriter::makeSpec(1, 4, 12, 2);
    for (const pcxwriter::PcxSpec& spec : {indexed, planar}) {
        std::vector<uint8_t> pixels(static_cast<std::size_t>(spec.width * spec.height));
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 16);
        const std::vector<uint8_t> page = pcxwriter::writePcx(spec, pixels);
        hostkit::MemoryStream alone(page, false);
        const std::vector<uint8_t> expected = readEverything(*analyzer, alone);
        // Guards the comparison below: if both readings failed, two empty results would pass.
        ASSERT_FALSE(expected.empty());
        // The page between other bytes, which must stay out of sight.
        std::vector<uint8_t> around(1000 + page.size() + 900, 0xCC);
        // 0x0C is also the byte that stands before a trailing palette, so a search that strays
        // ahead of the page would find false markers.
        std::fill(around.begin(), around.begin() + 1000, 0x0C);
        std::copy(page.begin(), page.end(), around.begin() + 1000);
        // The range takes ownership of the inner stream and shows only the page, which starts 1000
        // bytes into it.
        hostkit::RangeStream range(std::make_unique<hostkit::MemoryStream>(around, false), 1000,
                                   static_cast<int64_t>(page.size()));
        EXPECT_EQ(readEverything(*analyzer, range), expected) << int(spec.planes);
        // Positions count from the start of the page, so its end is page.size() and not 1000 more.
        EXPECT_EQ(range.seek(0, 2), static_cast<int32_t>(page.size()));
        // There are 1000 bytes before the page, but a seek to them is refused and the position
        // stays at the end.
        EXPECT_EQ(range.seek(-1, 0), -1);
        uint8_t past[4];
        // 900 more bytes follow in the inner stream; the range must still report its end.
        EXPECT_EQ(range.read(past, 4), 0);  // at the end
    }
}

TEST(LoadedModule, LoaderNamesWhatIsMissing) {
    hostkit::ModuleLoader module;
    EXPECT_FALSE(module.load("/nonexistent/tarnpcxrd70.so"));
    // The message has to contain the path, so that a user can tell which module was not found.
    EXPECT_NE(module.error().find("/nonexistent/tarnpcxrd70.so"), std::string::npos) << module.error();
    EXPECT_FALSE(module.loaded());
}

}  // namespace
