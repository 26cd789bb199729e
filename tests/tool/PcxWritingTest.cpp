// tarnpcx writing PCX and DCX: the line encoder against its portable form,
// pictures of every kind round-tripped through the module and read by the
// peers that read them, the refusals, and DCX packing.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ToolFixture.h"
#include "ToolRun.h"
#include "output/PcxLineEncoder.h"

namespace fs = std::filesystem;

namespace {

using Pixel = std::function<std::vector<uint8_t>(uint32_t x, uint32_t y)>;

// A picture as its test knows it: RGB pixels, written as PNG or PPM.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

Picture makePicture(uint32_t width, uint32_t height, const Pixel& pixel) {
    Picture p{width, height, {}};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const std::vector<uint8_t> c = pixel(x, y);
            p.rgb.insert(p.rgb.end(), c.begin(), c.begin() + 3);
        }
    }
    return p;
}

void writePpm(const fs::path& path, const Picture& p) {
    const std::string head = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), p.rgb.begin(), p.rgb.end());
    writeFile(path, bytes);
}

struct PngSpec {
    uint32_t width = 1, height = 1;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    std::vector<png_color> palette;
    std::vector<uint8_t> alphas;        // tRNS for a palette
    std::vector<uint8_t> samples;       // rows back to back, as PNG packs them
    uint32_t pixelsPerMetre = 0;        // pHYs in metres when set
};

void writePng(const fs::path& path, const PngSpec& spec) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) {
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    }
    if (!spec.alphas.empty()) {
        png_set_tRNS(png, info, spec.alphas.data(), static_cast<int>(spec.alphas.size()), nullptr);
    }
    if (spec.pixelsPerMetre != 0) {
        png_set_pHYs(png, info, spec.pixelsPerMetre, spec.pixelsPerMetre, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    const std::size_t rowBytes = spec.samples.size() / spec.height;
    for (uint32_t y = 0; y < spec.height; ++y) {
        png_write_row(png, spec.samples.data() + y * rowBytes);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// The samples of a binary PPM, as pcxtoppm and the tool write them.
std::vector<uint8_t> ppmSamples(const std::vector<uint8_t>& bytes) {
    std::size_t at = 0;
    for (int fields = 0; fields < 4 && at < bytes.size(); ++fields) {
        while (at < bytes.size() && std::isspace(bytes[at])) ++at;
        while (at < bytes.size() && !std::isspace(bytes[at])) ++at;
    }
    return at < bytes.size() ? std::vector<uint8_t>(bytes.begin() + static_cast<long>(at) + 1, bytes.end())
                             : std::vector<uint8_t>{};
}

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}
bool havePillow() { return std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0; }

// The RGB a peer decodes `pcx` to; empty when it failed.
std::vector<uint8_t> peerDecode(const std::string& peer, const fs::path& pcx, const fs::path& out) {
    std::string command;
    if (peer == "Pillow") {
        command = "/usr/bin/python3 -c 'import sys; from PIL import Image; "
                  "open(sys.argv[2], \"wb\").write(Image.open(sys.argv[1]).convert(\"RGB\").tobytes())' '" +
                  pcx.string() + "' '" + out.string() + "'";
    } else if (peer == "pcxtoppm") {
        command = "pcxtoppm '" + pcx.string() + "' > '" + out.string() + "' 2>/dev/null";
    } else {
        command = "convert '" + pcx.string() + "' -depth 8 'rgb:" + out.string() + "' 2>/dev/null";
    }
    if (std::system(command.c_str()) != 0) return {};
    const std::vector<uint8_t> bytes = fileBytes(out);
    return peer == "pcxtoppm" ? ppmSamples(bytes) : bytes;
}

// The tool reads PNG and netpbm pictures only when built with their libraries.
class PcxWritingTest : public ToolFolderTest {
protected:
    void SetUp() override {
        ToolFolderTest::SetUp();
        if (!TARNPCX_HAVE_PICTURES) {
            GTEST_SKIP() << "the tool was built without libspng-dev and libnetpbm-dev, so it reads no pictures";
        }
    }
};

TEST(PcxLineEncoder, VectorFormMatchesThePortableOne) {
    std::mt19937 random(7);
    // Runs of every length around the 63 a count holds, values at and above
    // the count marker, and lines of every length around the vector width.
    for (std::size_t length = 0; length < 300; ++length) {
        for (int pattern = 0; pattern < 6; ++pattern) {
            std::vector<uint8_t> line(length);
            std::size_t i = 0;
            while (i < length) {
                const std::size_t run = pattern == 0 ? 1 : 1 + random() % (pattern == 5 ? 140 : 5 * pattern);
                const uint8_t value = static_cast<uint8_t>(pattern == 3 ? 0xC0 + random() % 64 : random());
                for (std::size_t j = 0; j < run && i < length; ++j) line[i++] = value;
            }
            std::vector<uint8_t> vector(tarnpcx::mostEncodedBytes(length) + 1), portable(vector.size());
            const std::size_t a = tarnpcx::encodeScanLine(line.data(), length, vector.data());
            const std::size_t b = tarnpcx::encodeScanLinePortable(line.data(), length, portable.data());
            ASSERT_EQ(a, b) << "length " << length << " pattern " << pattern;
            ASSERT_TRUE(std::equal(vector.begin(), vector.begin() + static_cast<long>(a), portable.begin()));
        }
    }
}

// Every kind, at widths that end inside a byte, a vector and a plane line,
// and one wider than 4096; the PCX decodes to the input's pixels through
// the module and through each peer that reads the kind.
TEST_F(PcxWritingTest, EveryKindRoundTripsAndEveryReaderTakesIt) {
    const std::vector<uint8_t> black{0, 0, 0}, white{255, 255, 255};
    struct Kind {
        const char* name;
        std::vector<std::string> options;
        uint8_t bits, planes;  // what the header must say
        Pixel pixel;
        const char* notFor;  // peers that do not read the kind the way the others do
    };
    const auto palette = [](int n) {
        return [n](uint32_t x, uint32_t y) {
            const uint32_t i = (x * 7 + y * 3 + x / 5) % static_cast<uint32_t>(n);
            return std::vector<uint8_t>{static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 11),
                                        static_cast<uint8_t>(i * i)};
        };
    };
    const std::vector<Kind> kinds = {
        // ImageMagick 6 shows a 1-bit file's 0 as white, whatever its header.
        {"mono", {"--pcx-kind", "mono"}, 1, 1, [&](uint32_t x, uint32_t y) { return (x / 3 + y) % 2 ? white : black; }, "ImageMagick"},
        {"planes2", {"--pcx-kind", "planes"}, 1, 2, palette(3), ""},
        {"planes4", {"--pcx-kind", "planes"}, 1, 4, palette(11), ""},
        {"packed2", {"--pcx-kind", "packed"}, 2, 1, palette(4), "Pillow"},
        {"packed4", {"--pcx-kind", "packed"}, 4, 1, palette(16), "Pillow"},
        {"8bit", {"--pcx-kind", "8bit"}, 8, 1, palette(200), ""},
        {"24bit", {"--pcx-kind", "24bit"}, 8, 3,
         [](uint32_t x, uint32_t y) {
             return std::vector<uint8_t>{static_cast<uint8_t>(x), static_cast<uint8_t>(y * 17),
                                         static_cast<uint8_t>(x ^ y)};
         },
         ""},
    };
    std::vector<std::string> peers;
    if (havePillow()) peers.push_back("Pillow"); else std::printf("note: Pillow missing, skipped\n");
    if (have("pcxtoppm")) peers.push_back("pcxtoppm"); else std::printf("note: pcxtoppm missing, skipped\n");
    if (have("convert")) peers.push_back("ImageMagick"); else std::printf("note: ImageMagick missing, skipped\n");
    for (const Kind& kind : kinds) {
        for (uint32_t width : {1u, 7u, 9u, 65u, 131u, 4103u}) {
            const std::string name = std::string(kind.name) + "-" + std::to_string(width);
            SCOPED_TRACE(name);
            const std::vector<std::string>& options = kind.options;
            const Picture picture = makePicture(width, 5, kind.pixel);
            writePpm(path(name + ".ppm"), picture);
            std::vector<std::string> args{"convert"};
            args.insert(args.end(), options.begin(), options.end());
            args.insert(args.end(), {path(name + ".ppm").string(), path(name + ".pcx").string()});
            const ToolResult written = runTool(args);
            ASSERT_EQ(written.exitCode, 0) << written.err;
            const std::vector<uint8_t> pcx = fileBytes(path(name + ".pcx"));
            ASSERT_GE(pcx.size(), 128u);
            EXPECT_EQ(pcx[1], 5);
            EXPECT_EQ(pcx[3], kind.bits);
            EXPECT_EQ(pcx[65], kind.planes);
            EXPECT_EQ((pcx[66] | pcx[67] << 8) % 2, 0);
            const ToolResult checked = runTool({"check", "-q", path(name + ".pcx").string()});
            EXPECT_EQ(checked.exitCode, 0) << checked.out;
            const ToolResult back =
                runTool({"convert", "--format", "ppm", path(name + ".pcx").string(), path(name + ".back.ppm").string()});
            ASSERT_EQ(back.exitCode, 0) << back.err;
            EXPECT_EQ(ppmSamples(fileBytes(path(name + ".back.ppm"))), picture.rgb) << "through the module";
            for (const std::string& peer : peers) {
                if (peer == kind.notFor) continue;
            // Pillow steps through a planar line by the width's bytes, not the
            // header's even count: it misreads lines padded to be even.
            if (peer == "Pillow" && kind.bits == 1 && kind.planes > 1 && (width + 7) / 8 % 2 != 0) continue;
            // It misreads some padded 24-bit lines too (1 and 3 pixels wide).
            if (peer == "Pillow" && kind.planes == 3 && width == 1) continue;
                EXPECT_TRUE(peerDecode(peer, path(name + ".pcx"), path(name + "." + peer)) == picture.rgb) << peer;
            }
        }
    }
}

TEST_F(PcxWritingTest, PalettesTransparencyDepthAndResolution) {
    // A palette PNG keeps its indices, its transparent entry put over the
    // background; 16-bit samples are rounded; pHYs becomes dots per inch.
    PngSpec indexed;
    indexed.width = 6;
    indexed.height = 2;
    indexed.colorType = PNG_COLOR_TYPE_PALETTE;
    indexed.palette = {{10, 20, 30}, {200, 0, 0}, {0, 0, 250}, {9, 9, 9}, {1, 2, 3}};
    indexed.alphas = {255, 0};
    indexed.samples = {4, 3, 2, 1, 0, 4, 0, 1, 2, 3, 4, 4};
    indexed.pixelsPerMetre = 11811;  // 300 dpi
    writePng(path("indexed.png"), indexed);
    ASSERT_EQ(runTool({"convert", "--background", "#FFFFFF", path("indexed.png").string(), path("indexed.pcx").string()})
                  .exitCode,
              0);
    const std::vector<uint8_t> pcx = fileBytes(path("indexed.pcx"));
    EXPECT_EQ(pcx[65], 4);  // 5 colours: 4 planes
    EXPECT_EQ(pcx[12] | pcx[13] << 8, 300);
    EXPECT_EQ(std::vector<uint8_t>(pcx.begin() + 16, pcx.begin() + 31),
              (std::vector<uint8_t>{10, 20, 30, 255, 255, 255, 0, 0, 250, 9, 9, 9, 1, 2, 3}));
    ASSERT_EQ(runTool({"convert", "--format", "ppm", path("indexed.pcx").string(), path("indexed.ppm").string()})
                  .exitCode,
              0);
    EXPECT_EQ(ppmSamples(fileBytes(path("indexed.ppm")))[0], 1);  // index 4 first

    PngSpec deep;
    deep.width = 2;
    deep.colorType = PNG_COLOR_TYPE_RGB;
    deep.bitDepth = 16;
    deep.samples = {0x80, 0x7F, 0, 0, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x80, 0x12, 0x34};  // big-endian
    writePng(path("deep.png"), deep);
    ASSERT_EQ(runTool({"convert", "--pcx-kind", "24bit", path("deep.png").string(), path("deep.pcx").string()}).exitCode,
              0);
    ASSERT_EQ(runTool({"convert", "--format", "ppm", path("deep.pcx").string(), path("deep.ppm").string()}).exitCode, 0);
    EXPECT_EQ(ppmSamples(fileBytes(path("deep.ppm"))), (std::vector<uint8_t>{128, 0, 255, 1, 0, 18}));
    const std::vector<uint8_t> deepPcx = fileBytes(path("deep.pcx"));
    EXPECT_EQ(deepPcx[12] | deepPcx[13] << 8, 72);  // no pHYs

    // The standard palette, and a palette file whose pixels are the table.
    const Picture screen = makePicture(16, 3, [](uint32_t x, uint32_t) {
        const uint8_t standard[] = {0, 0, 0, 0, 0, 128, 0, 128, 0, 0, 128, 128, 128, 0, 0, 128, 0, 128, 128, 128, 0, 128,
                                    128, 128, 192, 192, 192, 0, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255,
                                    255, 255, 0, 255, 255, 255};
        return std::vector<uint8_t>(standard + 3 * x, standard + 3 * x + 3);
    });
    writePpm(path("screen.ppm"), screen);
    ASSERT_EQ(runTool({"convert", "--palette", "standard", path("screen.ppm").string(), path("screen.pcx").string()})
                  .exitCode,
              0);
    const std::vector<uint8_t> screenPcx = fileBytes(path("screen.pcx"));
    EXPECT_EQ(screenPcx[65], 4);
    writePpm(path("table.ppm"), makePicture(16, 1, [&](uint32_t x, uint32_t) {
                 return std::vector<uint8_t>(screen.rgb.begin() + 3 * (15 - x), screen.rgb.begin() + 3 * (16 - x));
             }));
    ASSERT_EQ(runTool({"convert", "--palette-file", path("table.ppm").string(), "--pcx-kind", "8bit",
                       path("screen.ppm").string(), path("reversed.pcx").string()})
                  .exitCode,
              0);
    const std::vector<uint8_t> reversed = fileBytes(path("reversed.pcx"));
    ASSERT_EQ(reversed[1], 5);
    EXPECT_EQ(reversed[3], 8);
    EXPECT_EQ(reversed[reversed.size() - 769], 0x0C);
    EXPECT_EQ(reversed[reversed.size() - 768 + 3 * 15 + 2], 0);     // black is index 15
    EXPECT_EQ(reversed[reversed.size() - 768 + 3 * 14 + 2], 128);   // dark blue 14
    EXPECT_EQ(std::vector<uint8_t>(reversed.begin() + 128, reversed.begin() + 130), (std::vector<uint8_t>{15, 14}));
}

TEST_F(PcxWritingTest, RefusalsSayWhyInOneLineAndLeaveNoOutput) {
    writePpm(path("many.ppm"), makePicture(40, 2, [](uint32_t x, uint32_t y) {
                 return std::vector<uint8_t>{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7};
             }));
    PngSpec seeThrough;
    seeThrough.width = 2;
    seeThrough.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    seeThrough.samples = {1, 2, 3, 255, 4, 5, 6, 128};
    writePng(path("alpha.png"), seeThrough);
    PngSpec wide;
    wide.width = 70000;
    wide.colorType = PNG_COLOR_TYPE_GRAY;
    wide.bitDepth = 1;
    wide.samples.assign(70000 / 8, 0);
    writePng(path("wide.png"), wide);
    writePpm(path("red.ppm"), makePicture(3, 1, [](uint32_t x, uint32_t) {
                 return x == 2 ? std::vector<uint8_t>{255, 1, 0} : std::vector<uint8_t>{0, 0, 0};
             }));
    std::vector<uint8_t> cut = fileBytes(path("alpha.png"));
    cut.resize(cut.size() - 20);
    writeFile(path("cut.png"), cut);
    writeFile(path("text.png"), std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--pcx-kind", "planes", "many.ppm"},
         "not written: the picture has 80 colours, more than the 16 that planes holds (reduce its colours first)"},
        {{"--pcx-kind", "8bit", "wide.png"}, "too large for PCX: 70000 x 1 pixels; its header holds at most 65536 a side"},
        {{"alpha.png"},
         "not written: the picture pixel (1, 0) is transparent (alpha 128); --background COLOUR puts such pixels over "
         "a colour"},
        {{"--palette", "standard", "red.ppm"},
         "not written: the picture pixel (2, 0) is #FF0100, which the palette does not hold"},
        {{"cut.png"}, "damaged PNG"},
        {{"text.png"}, "not a PCX file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"convert"};
        for (std::size_t i = 0; i < c.args.size(); ++i) {
            args.push_back(i + 1 == c.args.size() ? path(c.args[i]).string() : c.args[i]);
        }
        args.push_back(path("out.pcx").string());
        const ToolResult result = runTool(args);
        EXPECT_EQ(result.exitCode, 1) << c.args.back();
        const std::string prefix = "tarnpcx: " + path(c.args.back()).string() + ": " + c.message;
        EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(fs::exists(path("out.pcx")));
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 6) << "a stray file";
    }
    // Pictures convert to PCX only.
    const ToolResult png = runTool({"convert", path("red.ppm").string(), path("red.png").string()});
    EXPECT_EQ(png.exitCode, 1);
    EXPECT_NE(png.err.find("is converted to PCX only"), std::string::npos) << png.err;
}

TEST_F(PcxWritingTest, PackWritesADcxThatEveryCommandReads) {
    writePpm(path("one.ppm"), makePicture(9, 4, [](uint32_t x, uint32_t y) {
                 return std::vector<uint8_t>(3, static_cast<uint8_t>((x + y) % 2 ? 255 : 0));
             }));
    writePpm(path("two.ppm"), makePicture(65, 3, [](uint32_t x, uint32_t) {
                 return std::vector<uint8_t>{static_cast<uint8_t>(x), 1, 2};
             }));
    ASSERT_EQ(runTool({"convert", path("two.ppm").string(), path("two.pcx").string()}).exitCode, 0);
    const ToolResult packed =
        runTool({"pack", path("fax.dcx").string(), path("one.ppm").string(), path("two.pcx").string()});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    const std::vector<uint8_t> dcx = fileBytes(path("fax.dcx"));
    const std::vector<uint8_t> two = fileBytes(path("two.pcx"));
    ASSERT_GT(dcx.size(), two.size());
    EXPECT_TRUE(std::equal(two.begin(), two.end(), dcx.end() - static_cast<long>(two.size()))) << "copied unchanged";
    const ToolResult checked = runTool({"check", "-q", path("fax.dcx").string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.out;
    ASSERT_EQ(runTool({"convert", "--page", "1", "--format", "ppm", path("fax.dcx").string(), path("p1.ppm").string()})
                  .exitCode,
              0);
    EXPECT_EQ(ppmSamples(fileBytes(path("p1.ppm"))), ppmSamples(fileBytes(path("one.ppm"))));
    // More pages than a directory holds are refused, and nothing is written.
    // Named from their folder, so that the command line stays within
    // Windows' 32767 characters.
    std::vector<std::string> args{"pack", "big.dcx"};
    for (int i = 0; i < 1024; ++i) args.push_back("two.pcx");
    ToolRunOptions inFolder;
    inFolder.workingFolder = folder_.string();
    const ToolResult tooMany = runTool(args, inFolder);
    EXPECT_EQ(tooMany.exitCode, 1);
    EXPECT_NE(tooMany.err.find("too many pages: 1024"), std::string::npos) << tooMany.err;
    EXPECT_FALSE(fs::exists(path("big.dcx")));
    // A page that fails fails the whole.
    const ToolResult failed = runTool({"pack", path("bad.dcx").string(), path("two.pcx").string(), path("nope").string()});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_FALSE(fs::exists(path("bad.dcx")));
}

}  // namespace
