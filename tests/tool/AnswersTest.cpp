// Where the tool's commands must give the same answer about one file, and
// name the fault that is really there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PcxWriter.h"
#include "PngFile.h"
#include "ToolFixture.h"
#include "ToolRun.h"

namespace {

using AnswersTest = ToolFolderTest;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(AnswersTest, CheckFailsWhatConvertRefuses) {
    // The zero-plane layout opens but holds no pixels: convert cannot write it.
    pcxwriter::PcxSpec spec = pcxwriter::makeSpec(1, 1, 8, 2);
    std::vector<uint8_t> bytes = pcxwriter::writePcx(spec, std::vector<uint8_t>(16, 1));
    bytes[65] = 0;  // planes
    writeFile(path("empty.pcx"), bytes);
    const ToolResult convert = runTool({"convert", path("empty.pcx").string(), path("empty.png").string()});
    const ToolResult check = runTool({"check", path("empty.pcx").string()});
    EXPECT_EQ(convert.exitCode, 1);
    EXPECT_EQ(check.exitCode, 1) << check.out;
    EXPECT_TRUE(has(check.out, "layout   unsupported layout: 1 bit x 0 planes holds no pixels to convert")) << check.out;
}

TEST_F(AnswersTest, VersionFourFilesAreBlamedForTheirRealFault) {
    struct Case {
        const char* name;
        pcxwriter::PcxSpec spec;
        int byte;  // a header byte to change, -1 for none
        uint8_t value;
        const char* fault;
    };
    // Long enough that the data could hold a trailer.
    pcxwriter::PcxSpec noTrailer = pcxwriter::makeSpec(8, 1, 40, 30);
    noTrailer.trailer = false;
    const Case cases[] = {
        {"no trailer", noTrailer, -1, 0, "256-colour palette missing"},
        {"1 bit x 7 planes", pcxwriter::makeSpec(1, 1, 8, 2), 65, 7, "unsupported layout: 1 bit x 7 planes"},
        {"Xmin above Xmax", pcxwriter::makeSpec(1, 1, 8, 2), 4, 200, "header invalid: Xmax 7 is less than Xmin 200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pcxwriter::PcxSpec spec = c.spec;
        spec.version = 4;
        std::vector<uint8_t> pixels(static_cast<std::size_t>(spec.width * spec.height));
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % (spec.bitsPerPlane == 8 ? 251 : 2));
        std::vector<uint8_t> bytes = pcxwriter::writePcx(spec, pixels);
        if (c.byte >= 0) bytes[static_cast<std::size_t>(c.byte)] = c.value;
        writeFile(path("v4.pcx"), bytes);
        const ToolResult info = runTool({"info", path("v4.pcx").string()});
        EXPECT_EQ(info.exitCode, 1);
        EXPECT_TRUE(has(info.out, "  recognised         no, for its version byte 4 alone\n")) << info.out;
        EXPECT_TRUE(has(info.out, c.fault)) << info.out;
        EXPECT_TRUE(has(info.err, c.fault)) << info.err;
        const ToolResult check = runTool({"check", path("v4.pcx").string()});
        EXPECT_TRUE(has(check.out, c.fault)) << check.out;
        EXPECT_FALSE(has(check.out, "opens it anyway")) << check.out;
    }
}

TEST_F(AnswersTest, EightBitFilesOfOldVersionsShowTheirTrailer) {
    // Colour 3 of the trailer is red; the built-in table has no red there.
    pcxwriter::PcxSpec spec = pcxwriter::makeSpec(8, 1, 3, 1);
    spec.version = 3;
    for (std::size_t i = 0; i < 768; ++i) spec.trailerPalette[i] = static_cast<uint8_t>(i / 3);
    spec.trailerPalette[9] = 255;
    spec.trailerPalette[10] = 0;
    spec.trailerPalette[11] = 0;
    writeFile(path("v3.pcx"), pcxwriter::writePcx(spec, {3, 0, 255}));
    ASSERT_EQ(runTool({"convert", path("v3.pcx").string(), path("own.png").string()}).exitCode, 0);
    const std::vector<uint8_t> own = readPngFile(path("own.png")).palette;
    EXPECT_EQ(own, std::vector<uint8_t>(spec.trailerPalette.begin(), spec.trailerPalette.end()));
    const ToolResult info = runTool({"info", path("v3.pcx").string()});
    EXPECT_TRUE(has(info.out, "  colours shown      the file's 256-colour trailer (version 3; --palette builtin"))
        << info.out;
    EXPECT_TRUE(has(runTool({"info", "--json", path("v3.pcx").string()}).out, R"("colours":"trailer")"));

    ASSERT_EQ(
        runTool({"convert", "--palette", "builtin", path("v3.pcx").string(), path("builtin.png").string()}).exitCode,
        0);
    const std::vector<uint8_t> builtIn = readPngFile(path("builtin.png")).palette;
    ASSERT_GE(builtIn.size(), 12u);
    EXPECT_NE(std::vector<uint8_t>(builtIn.begin() + 9, builtIn.begin() + 12), (std::vector<uint8_t>{255, 0, 0}));
}

}  // namespace
