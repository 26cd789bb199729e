// Drives the built module file the way a separately built host does: only
// through the two exported functions and the interfaces.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "MemoryStream.h"
#include "ModuleLoader.h"
#include "PcxWriter.h"

namespace {

TEST(LoadedModule, ReadsAFileThroughTheExportedEntryPoints) {
    hostkit::ModuleLoader module;
    ASSERT_TRUE(module.load(TARNPCX_MODULE_PATH)) << module.error();
    EXPECT_STREQ(module.moduleIdentify()(0), "TARN Image File Service");
    EXPECT_STREQ(module.moduleIdentify()(1), "TARN Image File Reader");
    EXPECT_EQ(module.moduleIdentify()(2), nullptr);

    const pcxwriter::PcxSpec spec = pcxwriter::makeSpec(1, 4, 12, 2);
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 24; ++i) pixels.push_back(static_cast<uint8_t>(i % 16));
    const std::vector<uint8_t> file = pcxwriter::writePcx(spec, pixels);

    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(module.newAnalyzer()());
    ASSERT_NE(analyzer, nullptr);
    EXPECT_STREQ(analyzer->formatName(), "PCX");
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
    reader.reset();
    EXPECT_FALSE(stream.isOpen()) << "destroying the reader closes the stream";
    analyzer.reset();
}

TEST(LoadedModule, LoaderNamesWhatIsMissing) {
    hostkit::ModuleLoader module;
    EXPECT_FALSE(module.load("/nonexistent/tarnpcxrd70.so"));
    EXPECT_NE(module.error().find("/nonexistent/tarnpcxrd70.so"), std::string::npos) << module.error();
    EXPECT_FALSE(module.loaded());
}

}  // namespace
