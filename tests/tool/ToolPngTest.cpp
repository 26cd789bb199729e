// PNG output of the tool, run as a separate process: every sample, level
// and thread count, read back with libpng and held against zlib.

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "PcxWriter.h"
#include "PngFile.h"
#include "SampleImages.h"
#include "SyntheticImages.h"
#include "ToolFixture.h"
#include "ToolRun.h"
#include "output/png/BandDeflate.h"

namespace fs = std::filesystem;

namespace {

using ToolTest = ToolFolderTest;

TEST(Samples, CommittedFilesAreWhatTheGeneratorMakes) {
    for (const samples::SampleImage& image : samples::sampleImages()) {
        EXPECT_EQ(fileBytes(samplePath(image)), image.fileBytes())
            << image.name << ": rerun tarnpcx_make_samples samples";
    }
}

TEST_F(ToolTest, BatchConvertsEverySampleToItsPixels) {
    std::vector<std::string> args{"convert", "-j", "3", "-o", path("png").string()};
    for (const samples::SampleImage& image : samples::sampleImages()) {
        args.push_back(samplePath(image));
    }
    const ToolResult result = runTool(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");  // and so no progress bar off a terminal
    std::vector<std::string> listed;  // in the order given, whichever finished first
    for (const samples::SampleImage& image : samples::sampleImages()) {
        listed.push_back(samplePath(image) + " -> " + path("png/" + image.name + ".png").string());
    }
    EXPECT_EQ(linesOf(result.out), listed);
    for (const samples::SampleImage& image : samples::sampleImages()) {
        SCOPED_TRACE(image.name);
        expectPngShowsSample(readPngFile(path("png/" + image.name + ".png")), image);
    }
    EXPECT_EQ(namesIn(path("png")).size(), samples::sampleImages().size());
}

TEST_F(ToolTest, ConvertsOneFileToTheNamedOutput) {
    const samples::SampleImage& image = sampleNamed("planar3");
    const ToolResult result = runTool({"convert", samplePath(image), path("three planes.png").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    expectPngShowsSample(readPngFile(path("three planes.png")), image);
}

bool havePngcheck() { return std::system("command -v pngcheck >/dev/null 2>&1") == 0; }

// What pngcheck says of a file: empty when it finds nothing wrong.
std::string pngcheckComplaint(const fs::path& file) {
    const std::string command = "pngcheck -q '" + file.string() + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "cannot run pngcheck";
    std::string said;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
    const int status = ::pclose(pipe);
    return status == 0 ? "" : (said.empty() ? "pngcheck failed" : said);
}

TEST_F(ToolTest, EveryLevelAndThreadCountWritesValidPngOfTheSamePixels) {
    // Each picture spans several bands of rows, so what is read back is
    // bands compressed apart (and, with -j 4, on other threads) and joined;
    // screenshots and dithering also take the paths where zlib redoes a band.
    using pcxwriter::SyntheticKind;
    struct Picture {
        SyntheticKind kind;
        int32_t width;
        int32_t height;
    };
    const Picture pictures[] = {
        {SyntheticKind::Photo8, 512, 1200},      {SyntheticKind::Screenshot8, 512, 1200},
        {SyntheticKind::Photo24, 400, 900},      {SyntheticKind::Dithered1, 800, 8000},
        {SyntheticKind::Planar4, 600, 2000},     {SyntheticKind::Packed4, 600, 2000},
        {SyntheticKind::Packed2, 800, 3000},     {SyntheticKind::Render24, 400, 900},
        {SyntheticKind::Scan24, 400, 900},
    };
    const bool checkStructure = havePngcheck();
    for (const Picture& picture : pictures) {
        const std::string name = pcxwriter::syntheticKindName(picture.kind);
        SCOPED_TRACE(name);
        const fs::path input = path(name + ".pcx");
        writeFile(input, pcxwriter::syntheticPcx(picture.kind, picture.width, picture.height));
        const std::vector<uint8_t> pixels = pcxwriter::syntheticPixels(picture.kind, picture.width, picture.height);
        std::vector<uint8_t> palette;
        for (const char* level : {"1", "2", "9"}) {
            std::vector<uint8_t> oneThread;
            for (const char* jobs : {"1", "4"}) {
                SCOPED_TRACE(std::string("--level ") + level + " -j " + jobs);
                const fs::path output = path(name + "-" + level + "-" + jobs + ".png");
                const ToolResult result =
                    runTool({"convert", "--level", level, "-j", jobs, input.string(), output.string()});
                ASSERT_EQ(result.exitCode, 0) << result.err;
                if (checkStructure) {
                    EXPECT_EQ(pngcheckComplaint(output), "");
                }
                const PngFile png = readPngFile(output.string());
                ASSERT_EQ(png.error, "");
                EXPECT_TRUE(png.samples == pixels);
                if (palette.empty()) palette = png.palette;
                EXPECT_EQ(png.palette, palette);
                // Threads change when bands are compressed, never the bytes.
                if (oneThread.empty()) {
                    oneThread = fileBytes(output);
                } else {
                    EXPECT_TRUE(fileBytes(output) == oneThread);
                }
            }
        }
    }
    if (!checkStructure) GTEST_SKIP() << "pngcheck is not installed (Debian: pngcheck): pixels checked, not the files";
}

// The zlib stream of a PNG's IDAT chunks joined.
std::vector<uint8_t> idatOf(const std::vector<uint8_t>& png) {
    std::vector<uint8_t> stream;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = static_cast<std::size_t>(png[at]) << 24 | static_cast<std::size_t>(png[at + 1]) << 16 |
                                   static_cast<std::size_t>(png[at + 2]) << 8 | png[at + 3];
        if (std::equal(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8, "IDAT")) {
            stream.insert(stream.end(), png.begin() + static_cast<long>(at) + 8,
                          png.begin() + static_cast<long>(at + 8 + length));
        }
        at += 12 + length;
    }
    return stream;
}

// What zlib makes of `data` in one stream, as libpng-based converters
// (and Pillow) compress the same filtered rows.
std::size_t zlibSize(const std::vector<uint8_t>& data, int level, int strategy) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15, 9, strategy) != Z_OK) return 0;
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    const std::size_t size = out.size() - z.avail_out;
    deflateEnd(&z);
    return status == Z_STREAM_END ? size : 0;
}

std::vector<uint8_t> inflated(const std::vector<uint8_t>& stream, std::size_t size) {
    std::vector<uint8_t> out(size);
    uLongf length = static_cast<uLongf>(size);
    if (uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) return {};
    out.resize(length);
    return out;
}

TEST_F(ToolTest, LevelNineIsSmallestAndTheDefaultStaysNearZlib) {
    // 24-bit pictures of four kinds, each over a megabyte of rows so that
    // the default level's engine choice runs. Level 9 must be no larger than
    // zlib's smallest in one stream of the same filtered rows (what
    // libpng-based converters write at their best), and the default within
    // 5% of zlib's level 6 (Pillow's). Without libdeflate, level 9 is
    // zlib's too, in bands that each start with no history: allow that 1%.
    using pcxwriter::SyntheticKind;
    const double slack = std::string(tarnpcx::BandDeflater::smallestEngine()) == "libdeflate" ? 1.0 : 1.01;
    for (const SyntheticKind kind :
         {SyntheticKind::Photo24, SyntheticKind::Camera24, SyntheticKind::Render24, SyntheticKind::Scan24}) {
        const std::string name = pcxwriter::syntheticKindName(kind);
        SCOPED_TRACE(name);
        const int32_t width = 640, height = 600;
        writeFile(path(name + ".pcx"), pcxwriter::syntheticPcx(kind, width, height));
        std::size_t size[10] = {};
        std::vector<uint8_t> rows;
        for (const int level : {2, 9}) {
            const fs::path output = path(name + "-" + std::to_string(level) + ".png");
            const ToolResult result = runTool(
                {"convert", "--level", std::to_string(level), path(name + ".pcx").string(), output.string()});
            ASSERT_EQ(result.exitCode, 0) << result.err;
            const std::vector<uint8_t> stream = idatOf(fileBytes(output));
            size[level] = stream.size();
            // The filters do not depend on the level, so neither do the rows.
            if (rows.empty()) rows = inflated(stream, static_cast<std::size_t>(height) * (3 * width + 1));
        }
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(height) * (3 * width + 1));
        const std::size_t smallest = std::min(zlibSize(rows, 9, Z_FILTERED), zlibSize(rows, 9, Z_DEFAULT_STRATEGY));
        EXPECT_LE(static_cast<double>(size[9]), static_cast<double>(smallest) * slack);
        // On grain the engines' Huffman tables differ by hundredths of a
        // percent either way; anything more is level 9 doing worse.
        EXPECT_LE(static_cast<double>(size[9]), static_cast<double>(size[2]) * 1.002);
        // Without ISA-L the default is zlib's own level 2, which trades size
        // for speed as it always has (the README says so).
        if (std::string(tarnpcx::BandDeflater::fastEngine()) == "ISA-L") {
            const std::size_t level6 = std::min(zlibSize(rows, 6, Z_FILTERED), zlibSize(rows, 6, Z_DEFAULT_STRATEGY));
            EXPECT_LE(static_cast<double>(size[2]), static_cast<double>(level6) * 1.05);
        }
    }
}

TEST_F(ToolTest, PngKeepsTheHeadersResolution) {
    struct Case {
        int32_t hDpi, vDpi;
        uint32_t x, y;  // pixels per metre, 0 for no pHYs
    };
    // A fax's 204 x 98 is kept; a screen mode or an image size in the
    // resolution fields is not, nor a half-set one.
    for (const Case& c : {Case{300, 300, 11811, 11811}, Case{204, 98, 8031, 3858}, Case{72, 72, 2835, 2835},
                          Case{320, 200, 0, 0}, Case{640, 480, 0, 0}, Case{0, 0, 0, 0}, Case{300, 0, 0, 0}}) {
        pcxwriter::PcxSpec spec = pcxwriter::makeSpec(8, 3, 2, 1);
        spec.hDpi = c.hDpi;
        spec.vDpi = c.vDpi;
        writeFile(path("dpi.pcx"), pcxwriter::writePcx(spec, std::vector<uint8_t>(6, 7)));
        ASSERT_EQ(runTool({"convert", "-f", path("dpi.pcx").string(), path("dpi.png").string()}).exitCode, 0);
        const PngFile png = readPngFile(path("dpi.png"));
        EXPECT_EQ(png.pixelsPerMetreX, c.x) << c.hDpi;
        EXPECT_EQ(png.pixelsPerMetreY, c.y) << c.vDpi;
    }
}

}  // namespace
