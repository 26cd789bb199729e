// tarnpcx writing PCX and DCX: the line encoder against its portable form,
// pictures of every kind round-tripped through the module and read by the
// peers that read them, the colours a picture is laid out and mapped by,
// the refusals, PCX rewritten as PCX, and DCX packing.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "PcxWriter.h"
#include "ToolFixture.h"
#include "ToolRun.h"
#include "output/pcx/PcxLineEncoder.h"

namespace fs = std::filesystem;

namespace {

using Pixel = std::function<std::vector<uint8_t>(uint32_t x, uint32_t y)>;

// A picture as its test knows it: RGB pixels, written as PNG or PPM.
struct Picture {
    // rgb holds three bytes a pixel, row after row from the top left with no padding, so its size
    // is width * height * 3 and it can be compared whole with what ppmSamples and peerDecode
    // return.
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Calls `pixel` row by row, left to right, and keeps the first three bytes of what it returns, so
// the function must return at least three. A zero width or height gives an empty picture.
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

// The header ends in exactly one newline after the maximum value, since the samples start right
// behind that byte; ppmSamples counts on the same layout when it reads a PPM back.
void writePpm(const fs::path& path, const Picture& p) {
    const std::string head = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), p.rgb.begin(), p.rgb.end());
    writeFile(path, bytes);
}

// What writePng needs to build one PNG. The fields must agree with each other: samples holds
// exactly height rows of equal length, packed for colorType and bitDepth, because writePng works
// the row length out from the size of samples and checks nothing.
struct PngSpec {
    uint32_t width = 1, height = 1;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    std::vector<png_color> palette;
    std::vector<uint8_t> alphas;        // tRNS for a palette
    bool keyed = false;                 // tRNS naming one grey or colour
    // Read only when keyed is set. A grey PNG takes its key from the gray member and an RGB one
    // from red, green and blue, all at the file's own depth.
    png_color_16 key{};
    bool interlaced = false;
    std::vector<uint8_t> samples;       // rows back to back, as PNG packs them
    uint32_t pixelsPerMetre = 0;        // pHYs in metres when set
};

// Optional chunks must be set on `info` before png_write_info, which writes what comes ahead of
// the image data. The ASSERT returns from this helper alone: the calling test is marked failed but
// carries on, and then finds no picture at that path.
void writePng(const fs::path& path, const PngSpec& spec) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) {
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    }
    if (!spec.alphas.empty()) {
        png_set_tRNS(png, info, spec.alphas.data(), static_cast<int>(spec.alphas.size()), nullptr);
    }
    if (spec.keyed) {
        png_color_16 key = spec.key;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (spec.pixelsPerMetre != 0) {
        png_set_pHYs(png, info, spec.pixelsPerMetre, spec.pixelsPerMetre, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    // The row length in bytes follows from the data, so sub-byte depths need no arithmetic here. A
    // picture 70000 pixels wide at 1 bit and 1 high has 8750 bytes of samples, hence 8750 a row;
    // 27 bytes over 3 rows give 9.
    const std::size_t rowBytes = spec.samples.size() / spec.height;
    std::vector<png_bytep> rows;
    for (uint32_t y = 0; y < spec.height; ++y) {
        // libpng takes rows through non-const pointers, hence the cast. The pointers lead into
        // spec.samples, which must stay as it is until png_write_image returns.
        rows.push_back(const_cast<png_bytep>(spec.samples.data() + y * rowBytes));
    }
    png_write_image(png, rows.data());  // pass by pass when interlaced
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// The samples of a binary PPM, as pcxtoppm and the tool write them.
std::vector<uint8_t> ppmSamples(const std::vector<uint8_t>& bytes) {
    // Steps over the four header fields (magic, width, height, maximum value), then over the
    // single whitespace byte that ends them. In "P6\n3 1\n255\n" the scan stops at offset 10 and
    // the samples begin at 11. A comment in the header would be counted as fields, so it suits
    // only headers without one.
    std::size_t at = 0;
    for (int fields = 0; fields < 4 && at < bytes.size(); ++fields) {
        while (at < bytes.size() && std::isspace(bytes[at])) ++at;
        while (at < bytes.size() && !std::isspace(bytes[at])) ++at;
    }
    // Input that ends inside its header gives an empty vector instead of an iterator past the end.
    // Only one byte is skipped, not a run of whitespace, because a first sample of 10 or 32 would
    // look like whitespace too.
    return at < bytes.size() ? std::vector<uint8_t>(bytes.begin() + static_cast<long>(at) + 1, bytes.end())
                             : std::vector<uint8_t>{};
}

// Asks the shell, whose `command -v` exits with 0 when it finds the program on the PATH. The
// output is discarded, so a missing peer leaves only the note that peersPresent prints.
bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}
// Names the interpreter by its full path, the same one peerDecode runs. A check against another
// python3 on the PATH could find a PIL that the decoding then lacks.
bool havePillow() { return std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0; }

// The RGB a peer decodes `pcx` to; empty when it failed.
std::vector<uint8_t> peerDecode(const std::string& peer, const fs::path& pcx, const fs::path& out) {
    // Each branch has the peer leave 8-bit RGB in `out`: Pillow and ImageMagick as bare samples,
    // pcxtoppm as a PPM whose header is stripped at the end. A name other than "Pillow" or
    // "pcxtoppm" runs ImageMagick's convert.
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
    // A peer that exits with an error gives an empty result before `out` is read, so a file left
    // there by an earlier run is never taken for this one's pixels. Callers use the empty vector
    // to mean that the peer does not read the file.
    if (std::system(command.c_str()) != 0) return {};
    const std::vector<uint8_t> bytes = fileBytes(out);
    return peer == "pcxtoppm" ? ppmSamples(bytes) : bytes;
}

// The peers on this machine, each said once when missing.
std::vector<std::string> peersPresent() {
    // These names are keys: peerDecode chooses its command by them and the tests compare them with
    // their exceptions. ImageMagick is therefore listed under that name, although the program
    // looked for is `convert`.
    std::vector<std::string> peers;
    if (havePillow()) peers.push_back("Pillow"); else std::printf("note: Pillow missing, skipped\n");
    if (have("pcxtoppm")) peers.push_back("pcxtoppm"); else std::printf("note: pcxtoppm missing, skipped\n");
    if (have("convert")) peers.push_back("ImageMagick"); else std::printf("note: ImageMagick missing, skipped\n");
    return peers;
}

// The tool reads PNG and netpbm pictures only when built with their libraries.
class PcxWritingTest : public ToolFolderTest {
protected:
    // The base fixture is set up first, then the build is checked. A GTEST_SKIP inside SetUp keeps
    // the test body from running at all, so the tests below need no check of their own.
    void SetUp() override {
        ToolFolderTest::SetUp();
        if (!TARNPCX_HAVE_PICTURES) {
            GTEST_SKIP() << "the tool was built without libspng-dev and libnetpbm-dev, so it reads no pictures";
        }
    }
};

TEST(PcxLineEncoder, VectorFormMatchesThePortableOne) {
    // A fixed seed and plain remainders, with no library distribution, give the same lines on
    // every run and platform, so a failure named by its length and pattern can be repeated.
    std::mt19937 random(7);
    // Runs of every length around the 63 a count holds, values at and above
    // the count marker, and lines of every length around the vector width.
    for (std::size_t length = 0; length < 300; ++length) {
        for (int pattern = 0; pattern < 6; ++pattern) {
            std::vector<uint8_t> line(length);
            std::size_t i = 0;
            while (i < length) {
                // Pattern 0 writes single values, patterns 1 to 4 runs of up to 5, 10, 15 and 20,
                // and pattern 5 runs of up to 140, which must be split: 140 is 63 + 63 + 14.
                // Pattern 0 is tested for first because 5 * 0 would be a remainder by zero.
                const std::size_t run = pattern == 0 ? 1 : 1 + random() % (pattern == 5 ? 140 : 5 * pattern);
                // Pattern 3 draws from 0xC0 to 0xFF only. PCX marks a count by its two top bits,
                // so such a value needs a count in front of it even when it stands alone.
                const uint8_t value = static_cast<uint8_t>(pattern == 3 ? 0xC0 + random() % 64 : random());
                for (std::size_t j = 0; j < run && i < length; ++j) line[i++] = value;
            }
            // Both buffers have the size of the longest possible encoding and one byte more, so
            // they hold at least one element when length is 0.
            std::vector<uint8_t> vector(tarnpcx::mostEncodedBytes(length) + 1), portable(vector.size());
            const std::size_t a = tarnpcx::encodeScanLine(line.data(), length, vector.data());
            const std::size_t b = tarnpcx::encodeScanLinePortable(line.data(), length, portable.data());
            ASSERT_EQ(a, b) << "length " << length << " pattern " << pattern;
            // Compares just the bytes each encoder says it wrote. What lies beyond the returned
            // length is outside the comparison, and the ASSERT on the two lengths has to come
            // first for one range to serve both.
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
    // Makes a pixel function that uses at most n colours. Index i becomes (37i, 255 - 11i, i * i)
    // modulo 256, and since 11 is odd the green alone keeps all indices below 256 apart. With n =
    // 3, pixel (1, 0) has i = 7 % 3 = 1 and the colour (37, 244, 1).
    const auto palette = [](int n) {
        return [n](uint32_t x, uint32_t y) {
            const uint32_t i = (x * 7 + y * 3 + x / 5) % static_cast<uint32_t>(n);
            return std::vector<uint8_t>{static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 11),
                                        static_cast<uint8_t>(i * i)};
        };
    };
    // The number of colours decides the layout the tool must choose: 3 fit in 2 planes, 11 need 4,
    // and 4 or 16 fill 2 or 4 packed bits. At width 1, planes2 uses index 0 only (0, 3, 6, 9 and
    // 12 are multiples of 3), yet its header must still say 2 planes.
    const std::vector<Kind> kinds = {
        // ImageMagick 6 shows a 1-bit file's 0 as white, whatever its header.
        {"mono", {"--pcx-kind", "mono"}, 1, 1, [&](uint32_t x, uint32_t y) { return (x / 3 + y) % 2 ? white : black; }, "ImageMagick"},
        {"planes2", {"--pcx-kind", "planes"}, 1, 2, palette(3), ""},
        {"planes4", {"--pcx-kind", "planes"}, 1, 4, palette(11), ""},
        // Pillow refuses 3 planes (checked below): it reads no garbage.
        {"planes3", {"--pcx-kind", "planes3"}, 1, 3, palette(6), "Pillow"},
        {"packed2", {"--pcx-kind", "packed"}, 2, 1, palette(4), "Pillow"},
        {"packed4", {"--pcx-kind", "packed"}, 4, 1, palette(16), "Pillow"},
        {"8bit", {"--pcx-kind", "8bit"}, 8, 1, palette(200), ""},
        {"24bit", {"--pcx-kind", "24bit"}, 8, 3,
         [](uint32_t x, uint32_t y) {
             // The casts let the ramps wrap at 256, so the picture 4103 wide repeats its red every
             // 256 pixels. The combined values far outnumber 256 colours there, which leaves 24
             // bits as the only kind that can hold it.
             return std::vector<uint8_t>{static_cast<uint8_t>(x), static_cast<uint8_t>(y * 17),
                                         static_cast<uint8_t>(x ^ y)};
         },
         ""},
    };
    const std::vector<std::string> peers = peersPresent();
    for (const Kind& kind : kinds) {
        for (uint32_t width : {1u, 3u, 7u, 9u, 16u, 65u, 131u, 4103u}) {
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
            // A PCX header is 128 bytes long. This has to be an ASSERT, since the checks after it
            // index into the header.
            ASSERT_GE(pcx.size(), 128u);
            // The header bytes read here are the version at 1, the bits per pixel of each plane at
            // 3, the number of planes at 65, and the bytes per line of one plane at 66 and 67, low
            // byte first.
            EXPECT_EQ(pcx[1], 5);
            EXPECT_EQ(pcx[3], kind.bits);
            EXPECT_EQ(pcx[65], kind.planes);
            // One plane's lines are even; planes' lines unpadded, which Pillow needs.
            const uint32_t bytes = (width * kind.bits + 7) / 8;
            // At width 65 a 1-bit line needs (65 + 7) / 8 = 9 bytes: mono pads that to 10, while
            // the 4 planes keep 9 each. The shift binds before the `|`, so this reads the field as
            // a little-endian number.
            EXPECT_EQ(pcx[66] | pcx[67] << 8, kind.planes > 1 ? bytes : bytes + bytes % 2);
            const ToolResult checked = runTool({"check", "-q", path(name + ".pcx").string()});
            EXPECT_EQ(checked.exitCode, 0) << checked.out;
            const ToolResult back =
                runTool({"convert", "--format", "ppm", path(name + ".pcx").string(), path(name + ".back.ppm").string()});
            ASSERT_EQ(back.exitCode, 0) << back.err;
            EXPECT_EQ(ppmSamples(fileBytes(path(name + ".back.ppm"))), picture.rgb) << "through the module";
            for (const std::string& peer : peers) {
                const std::vector<uint8_t> shown = peerDecode(peer, path(name + ".pcx"), path(name + "." + peer));
                // A refusal is part of the expectation: should Pillow begin to read 3 planes, this
                // fails and shows that the exception in the table is out of date. The comparison
                // of pixels for that kind is then passed over by notFor.
                if (peer == "Pillow" && kind.bits == 1 && kind.planes == 3) {
                    EXPECT_TRUE(shown.empty()) << "refused";
                }
                // The peer has already been run by now; only the comparison of its pixels is left
                // out.
                if (peer == kind.notFor) continue;
                EXPECT_TRUE(shown == picture.rgb) << peer;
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
    // PNG lets tRNS be shorter than the palette, and entries past its end are opaque. Entry 1 is
    // thus fully transparent and entries 0, 2, 3 and 4 are not.
    indexed.alphas = {255, 0};
    indexed.samples = {4, 3, 2, 1, 0, 4, 0, 1, 2, 3, 4, 4};
    // 11811 per metre times 0.0254 is 299.9994 per inch, so the header shows 300 only if the
    // conversion rounds instead of cutting off the fraction.
    indexed.pixelsPerMetre = 11811;  // 300 dpi
    writePng(path("indexed.png"), indexed);
    ASSERT_EQ(runTool({"convert", "--background", "#FFFFFF", path("indexed.png").string(), path("indexed.pcx").string()})
                  .exitCode,
              0);
    const std::vector<uint8_t> pcx = fileBytes(path("indexed.pcx"));
    // Five colours are too many for 2 planes, which hold 4. Bytes 12 and 13 are the horizontal
    // dots per inch, and the colour table starts at 16, where entry 1 must have turned from (200,
    // 0, 0) to the white background while the others keep their places.
    EXPECT_EQ(pcx[65], 4);  // 5 colours: 4 planes
    EXPECT_EQ(pcx[12] | pcx[13] << 8, 300);
    EXPECT_EQ(std::vector<uint8_t>(pcx.begin() + 16, pcx.begin() + 31),
              (std::vector<uint8_t>{10, 20, 30, 255, 255, 255, 0, 0, 250, 9, 9, 9, 1, 2, 3}));
    ASSERT_EQ(runTool({"convert", "--format", "ppm", path("indexed.pcx").string(), path("indexed.ppm").string()})
                  .exitCode,
              0);
    // The first pixel has index 4, whose colour is (1, 2, 3), so the first sample read back is its
    // red, 1.
    EXPECT_EQ(ppmSamples(fileBytes(path("indexed.ppm")))[0], 1);  // index 4 first

    PngSpec deep;
    deep.width = 2;
    deep.colorType = PNG_COLOR_TYPE_RGB;
    deep.bitDepth = 16;
    // Six samples, scaled as v * 255 / 65535 and rounded. 0x807F is 127.996 and must become 128,
    // where cutting off would give 127; 0x0080 is 0.498 and must become 0, where adding 0x80 and
    // taking the high byte would give 1.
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
        // The sixteen colours in the order the tool's standard palette has them, one for each
        // column. The picture must be 16 wide, because x indexes this array directly.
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
    // Pixel x of the table takes column 15 - x of the screen picture, so the palette runs
    // backwards: entry 0 is white and entry 15 black. An encoder that fell back on the standard
    // order would be caught by the indices checked below.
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
    // A 256-colour PCX ends in a marker byte of 0x0C and 768 bytes of palette, so the marker lies
    // 769 bytes from the end and entry n starts at size - 768 + 3n. The two checks that follow
    // read the blue of entries 15 and 14.
    EXPECT_EQ(reversed[reversed.size() - 769], 0x0C);
    EXPECT_EQ(reversed[reversed.size() - 768 + 3 * 15 + 2], 0);     // black is index 15
    EXPECT_EQ(reversed[reversed.size() - 768 + 3 * 14 + 2], 128);   // dark blue 14
    // The image data follows the 128-byte header. Indices 15 and 14 differ and lie below 0xC0, so
    // each is stored as one plain byte and can be read here without decoding.
    EXPECT_EQ(std::vector<uint8_t>(reversed.begin() + 128, reversed.begin() + 130), (std::vector<uint8_t>{15, 14}));
}

// Every colour type, depth and transparency PNG allows, plain and
// interlaced: each pixel keeps its grey or colour, and only the pixels its
// key, palette alpha or alpha channel makes transparent are refused (the
// first named) or put over --background.
TEST_F(PcxWritingTest, EveryPngColourTypeDepthAndTransparencyRoundTrips) {
    struct Case {
        int colorType, depth;
        bool transparency;
    };
    std::vector<Case> cases;
    // Grey, palette and RGB each come with and without a tRNS chunk. The types with an alpha
    // channel come once, as PNG forbids tRNS for them. That makes 11 * 2 + 4 = 26 cases, each
    // written plain and interlaced.
    for (bool t : {false, true}) {
        for (int d : {1, 2, 4, 8, 16}) cases.push_back({PNG_COLOR_TYPE_GRAY, d, t});
        for (int d : {1, 2, 4, 8}) cases.push_back({PNG_COLOR_TYPE_PALETTE, d, t});
        for (int d : {8, 16}) cases.push_back({PNG_COLOR_TYPE_RGB, d, t});
    }
    for (int d : {8, 16}) {
        cases.push_back({PNG_COLOR_TYPE_GRAY_ALPHA, d, true});
        cases.push_back({PNG_COLOR_TYPE_RGB_ALPHA, d, true});
    }
    // Eleven pixels make rows of 11, 22 and 44 bits at depths 1, 2 and 4, so each of those rows
    // ends inside a byte. The see-through pixels are (3, 0), (8, 0) and (9, 1); the refusal below
    // must name the first.
    constexpr uint32_t kWidth = 11, kHeight = 3;
    const auto seeThrough = [](uint32_t i) { return i == 3 || i == 8 || i == 20; };  // pixel y * width + x
    const uint8_t background[3] = {0x20, 0x40, 0x60};
    // Blends colour c at alpha a over b, rounded to the nearest. With c = 255, a = 128 and b = 64
    // it is (32640 + 8128 + 127) / 255 = 160. An alpha of 255 gives c back exactly and 0 gives b,
    // so opaque pixels can go through it as well.
    const auto over = [](unsigned c, unsigned a, unsigned b) { return static_cast<uint8_t>((c * a + b * (255 - a) + 127) / 255); };
    for (const Case& c : cases) {
        const bool palette = c.colorType == PNG_COLOR_TYPE_PALETTE;
        const bool alpha = (c.colorType & PNG_COLOR_MASK_ALPHA) != 0;
        // The palette type also carries PNG's colour bit, so it has to be ruled out by name: its
        // pixels have one sample, the index.
        const int colours = (c.colorType & PNG_COLOR_MASK_COLOR) != 0 && !palette ? 3 : 1;
        const int channels = colours + (alpha ? 1 : 0);
        const uint32_t maxv = (1u << c.depth) - 1;
        // Depths below 16 scale without a remainder, since 255 is a multiple of 1, 3, 15 and 255:
        // a 4-bit 7 becomes 119. Only 16-bit samples need rounding.
        const auto to8 = [&](uint32_t v) {
            return static_cast<uint8_t>(c.depth == 16 ? (v * 255 + 32767) / 65535 : v * 255 / maxv);
        };
        PngSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.colorType = c.colorType;
        spec.bitDepth = c.depth;
        // A PNG palette may hold no more entries than its depth can index, so the sizes are 2, 4,
        // 16 and, at 8 bits, 40.
        const uint32_t entries = palette ? std::min(1u << c.depth, 40u) : 0;
        for (uint32_t j = 0; j < entries; ++j) {
            spec.palette.push_back({static_cast<png_byte>(j * 37), static_cast<png_byte>(255 - j * 11),
                                    static_cast<png_byte>(j * j)});
        }
        // Entry 1 is transparent and, where the palette has room, entry 2 is partly so with alpha
        // 100. At depth 1 there are only two entries, which leaves no place for the second.
        if (palette && c.transparency) spec.alphas = entries > 2 ? std::vector<uint8_t>{255, 0, 100} : std::vector<uint8_t>{255, 0};
        // The key: the first transparent pixel's samples.
        const uint32_t key[3] = {(maxv * 2 / 3) & maxv, maxv / 3, maxv};
        // Only grey and RGB pictures are keyed. At 8 bits the key is 170 for grey and (170, 85,
        // 255) for RGB; the grey and red members hold the same number, as a picture uses one or
        // the other.
        spec.keyed = c.transparency && !palette && !alpha;
        spec.key.gray = static_cast<png_uint_16>(key[0]);
        spec.key.red = static_cast<png_uint_16>(key[0]);
        spec.key.green = static_cast<png_uint_16>(key[1]);
        spec.key.blue = static_cast<png_uint_16>(key[2]);
        std::vector<uint32_t> raw;   // every pixel's samples at the file's depth
        std::vector<uint8_t> shown;  // and what a reader must show, over the background
        for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
            const bool clear = c.transparency && seeThrough(i);
            uint32_t v[4] = {};
            uint32_t a8 = 255;
            if (palette) {
                // skip counts the entries that are not opaque, which directly follow entry 0.
                // Opaque pixels step over them: with 16 entries and skip 2, pixel 1 gets 2 + 5 %
                // 14 = 7. Clear pixels stay within them: pixel 3 gets 1 + 3 % 2 = 2, pixel 8 gets
                // 1. When skip is 0 no pixel is clear, so `i % skip` is not evaluated.
                const uint32_t skip = c.transparency ? static_cast<uint32_t>(spec.alphas.size()) - 1 : 0;
                v[0] = clear ? 1 + i % skip : (i * 5 % (entries - skip) == 0 ? 0 : skip + i * 5 % (entries - skip));
                if (v[0] < spec.alphas.size()) a8 = spec.alphas[v[0]];
            } else {
                for (int k = 0; k < colours; ++k) {
                    v[k] = (i * (c.depth == 16 ? 7919u : 7u) + static_cast<uint32_t>(k) * 2593u + 1) & maxv;
                }
                if (spec.keyed) {
                    // Whether the pixel happens to equal the key must be known before the key is
                    // copied in. An opaque pixel that matches it has its lowest bit flipped, or a
                    // reader would rightly make it transparent: in 1-bit grey the key is 0, and
                    // pixel 1, which comes out as 0, becomes 1.
                    const bool isKey = std::equal(v, v + colours, key);
                    if (clear) std::copy(key, key + colours, v);
                    if (!clear && isKey) v[0] ^= 1;
                    a8 = clear ? 0 : 255;
                }
                if (alpha) {
                    // The alpha sample follows the colour samples. Pixel 8 is half transparent,
                    // 128 of 255 or 32768 of 65535, and both come to 128 at 8 bits; the other
                    // clear pixels get 0. So blending is covered as well as plain replacement.
                    v[colours] = !clear ? maxv : i == 8 ? maxv / 2 + 1 : 0;
                    a8 = to8(v[colours]);
                }
            }
            raw.insert(raw.end(), v, v + channels);
            for (int k = 0; k < 3; ++k) {
                // Turns the sample into the 8-bit colour expected: through the palette for an
                // index, by scale otherwise. Grey uses sample 0 for all three channels.
                const unsigned colour = palette ? (k == 0 ? spec.palette[v[0]].red : k == 1 ? spec.palette[v[0]].green
                                                                                           : spec.palette[v[0]].blue)
                                                : to8(v[colours == 3 ? k : 0]);
                shown.push_back(over(colour, a8, background[k]));
            }
        }
        for (uint32_t y = 0; y < kHeight; ++y) {
            // Packs each row into whole bytes and starts the next on a fresh one, as PNG requires.
            // The unused bits at the end of a row stay 0.
            std::vector<uint8_t> row((kWidth * static_cast<uint32_t>(channels * c.depth) + 7) / 8, 0);
            for (uint32_t s = 0; s < kWidth * static_cast<uint32_t>(channels); ++s) {
                const uint32_t v = raw[y * kWidth * static_cast<uint32_t>(channels) + s];
                if (c.depth == 16) {
                    row[2 * s] = static_cast<uint8_t>(v >> 8);
                    row[2 * s + 1] = static_cast<uint8_t>(v);
                } else {
                    const uint32_t bit = s * static_cast<uint32_t>(c.depth);
                    // Leftmost samples go into the highest bits. At depth 2, sample 5 starts at
                    // bit 10, which is byte 1 with a shift of 8 - 2 - 2 = 4. The `|` relies on the
                    // row starting as zeros.
                    row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | v << (8 - c.depth - bit % 8));
                }
            }
            spec.samples.insert(spec.samples.end(), row.begin(), row.end());
        }
        // Both forms are written from the same samples, as libpng splits the rows into passes
        // itself, so a single expected picture serves the two.
        for (bool interlaced : {false, true}) {
            spec.interlaced = interlaced;
            const std::string name = "type" + std::to_string(c.colorType) + "-" + std::to_string(c.depth) + "bit" +
                                     (c.transparency ? "-trns" : "") + (interlaced ? "-interlaced" : "");
            SCOPED_TRACE(name);
            const fs::path png = path(name + ".png"), pcx = path(name + ".pcx"), back = path(name + ".ppm");
            writePng(png, spec);
            if (c.transparency) {
                // Without --background the first see-through pixel stops the conversion. A partly
                // transparent one counts too: in most palette cases pixel 3 has alpha 100 and is
                // still refused.
                const ToolResult refused = runTool({"convert", png.string(), pcx.string()});
                EXPECT_EQ(refused.exitCode, 1);
                EXPECT_NE(refused.err.find(": not written: the picture pixel (3, 0) is transparent"), std::string::npos)
                    << refused.err;
            }
            // #204060 has to stay equal to the `background` array above, from which the expected
            // pixels were blended.
            const ToolResult written = runTool({"convert", "--background", "#204060", png.string(), pcx.string()});
            ASSERT_EQ(written.exitCode, 0) << written.err;
            ASSERT_EQ(runTool({"convert", "--format", "ppm", pcx.string(), back.string()}).exitCode, 0);
            EXPECT_EQ(ppmSamples(fileBytes(back)), shown);
        }
    }
}

// A palette PNG is laid out by the colours its pixels use, not by its
// PLTE's length, keeping its indices where they fit; with a table given
// (--palette-file, --palette standard) its pixels are mapped by colour, and
// a colour the table lacks is refused, naming the first pixel.
TEST_F(PcxWritingTest, PalettePngsAreLaidOutAndMappedByTheirColours) {
    const png_color red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, black{0, 0, 0}, white{255, 255, 255};
    // A 9 x 3 palette picture whose pixels use `used` in turn.
    const auto picture = [](std::vector<png_color> palette, std::vector<uint8_t> used) {
        PngSpec spec;
        spec.width = 9;
        spec.height = 3;
        spec.colorType = PNG_COLOR_TYPE_PALETTE;
        spec.palette = std::move(palette);
        for (uint32_t i = 0; i < 27; ++i) spec.samples.push_back(used[i % used.size()]);
        return spec;
    };
    std::vector<png_color> full(256);  // as many editors write: a whole table
    for (int i = 0; i < 256; ++i) {
        // No two entries are alike, as the red is the index itself, so a header colour in the
        // cases below shows which entry it came from.
        full[i] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 7)};
    }
    std::vector<png_color> standard;
    // Written as 0xRRGGBB; the casts to a byte drop the higher parts after each shift.
    for (const uint32_t c : {0x000000u, 0x000080u, 0x008000u, 0x008080u, 0x800000u, 0x800080u, 0x808000u, 0x808080u,
                             0xC0C0C0u, 0x0000FFu, 0x00FF00u, 0x00FFFFu, 0xFF0000u, 0xFF00FFu, 0xFFFF00u, 0xFFFFFFu}) {
        standard.push_back({static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
    }
    writePpm(path("rgb-table.ppm"), makePicture(3, 1, [](uint32_t x, uint32_t) {
                 return std::vector<uint8_t>{static_cast<uint8_t>(x == 0 ? 255 : 0), static_cast<uint8_t>(x == 1 ? 255 : 0),
                                             static_cast<uint8_t>(x == 2 ? 255 : 0)};
             }));
    const std::string rgbTable = path("rgb-table.ppm").string();
    struct Case {
        const char* name;
        PngSpec png;
        std::vector<std::string> options;
        uint8_t bits, planes;
        // Left empty, it compares nothing, which suits 8bit, whose palette is at the end of the
        // file. For a refusal, bits, planes and header are unused, as the loop moves on before
        // reading them.
        std::vector<uint8_t> header;  // the header table's first entries, when they matter
        std::string refusal;          // what follows "not written: the picture "
    };
    // In "spread" index 255 does not fit, so the used entries are renumbered in PLTE order: 0,
    // 100, 255, although 255 is met first. In "kept-in-4-planes" the indices are all below 16 and
    // stay, so unused entries 1 and 2 remain in the table. "white-first" must still put black
    // first. With a table given, the table sets the order and size: "standard" uses three colours
    // yet needs 4 planes. "file-lacks" meets white at its fifth pixel, hence (4, 0).
    const std::vector<Case> cases = {
        {"two-of-256", picture(full, {0, 1}), {}, 1, 2, {0, 255, 0, 1, 254, 7}, ""},
        {"white-first", picture({white, black}, {0, 1}), {}, 1, 1, {0, 0, 0, 255, 255, 255}, ""},
        {"spread", picture(full, {255, 0, 100}), {}, 1, 2, {0, 255, 0, 100, 155, 188, 255, 0, 249}, ""},
        {"kept-in-4-planes", picture(full, {0, 3, 9, 15, 5}), {}, 1, 4, {0, 255, 0, 1, 254, 7, 2, 253, 14}, ""},
        {"five-in-3-planes", picture(full, {7, 1, 2, 3, 4}), {"--pcx-kind", "planes3"}, 1, 3, {0, 255, 0, 1, 254, 7}, ""},
        {"twenty", picture(full, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 40}),
         {"--pcx-kind", "planes"}, 0, 0, {}, "has 20 colours, more than the 16 that planes holds"},
        {"file-planes", picture({blue, green, red}, {0, 1, 2}), {"--palette-file", rgbTable, "--pcx-kind", "planes"}, 1, 2,
         {255, 0, 0, 0, 255, 0, 0, 0, 255}, ""},
        {"file-packed", picture({blue, green, red}, {0, 1, 2}), {"--palette-file", rgbTable, "--pcx-kind", "packed"}, 2, 1,
         {255, 0, 0, 0, 255, 0, 0, 0, 255}, ""},
        {"file-8bit", picture({blue, green, red}, {2, 0, 1}), {"--palette-file", rgbTable, "--pcx-kind", "8bit"}, 8, 1, {}, ""},
        {"file-lacks", picture({blue, green, white, red}, {0, 1, 3, 1, 2}), {"--palette-file", rgbTable}, 0, 0, {},
         "pixel (4, 0) is #FFFFFF, which the palette does not hold"},
        {"standard", picture({standard[12], standard[15], standard[1]}, {0, 1, 2}), {"--palette", "standard"}, 1, 4,
         {0, 0, 0, 0, 0, 128}, ""},
        {"standard-lacks", picture({standard[12], {1, 2, 3}}, {0, 0, 1}), {"--palette", "standard"}, 0, 0, {},
         "pixel (2, 0) is #010203, which the palette does not hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path png = path(std::string(c.name) + ".png"), pcx = path(std::string(c.name) + ".pcx");
        writePng(png, c.png);
        std::vector<std::string> args{"convert"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {png.string(), pcx.string()});
        const ToolResult result = runTool(args);
        if (!c.refusal.empty()) {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_NE(result.err.find(": not written: the picture " + c.refusal), std::string::npos) << result.err;
            continue;
        }
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::vector<uint8_t> bytes = fileBytes(pcx);
        EXPECT_EQ(bytes[3], c.bits);
        EXPECT_EQ(bytes[65], c.planes);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 16 + static_cast<long>(c.header.size())), c.header);
        const fs::path back = path(std::string(c.name) + ".ppm");
        ASSERT_EQ(runTool({"convert", "--format", "ppm", pcx.string(), back.string()}).exitCode, 0);
        std::vector<uint8_t> expected;
        // Depth is 8 here, so each sample byte is one palette index. Comparing colours instead of
        // indices lets the same check serve layouts that renumber them.
        for (const uint8_t i : c.png.samples) {
            expected.insert(expected.end(), {c.png.palette[i].red, c.png.palette[i].green, c.png.palette[i].blue});
        }
        EXPECT_EQ(ppmSamples(fileBytes(back)), expected);
    }
}

// A PAM is read by its tuple type, as pamtopnm reads it: planes beyond
// those the type names are left out, and a type the tool does not convert
// (CMYK, or none given) is refused, never guessed from the depth.
TEST_F(PcxWritingTest, PamTupleTypesAreReadOrRefusedByName) {
    struct Case {
        const char* name;
        std::string type;  // "" writes no TUPLTYPE line
        int depth, maxval;
        std::vector<uint8_t> samples;  // two pixels
        std::vector<uint8_t> shown;    // over white; empty when refused
        std::string refusal;
    };
    // The fourth sample in "rgb-and-more" is 0: read as alpha it would turn both pixels into the
    // white background. "bw-alpha" has one sample too many, so the pixels are {0, 1, 0} and {1, 0,
    // 0}: opaque black, then transparent white. CMYK has the depth of RGB_ALPHA and must be
    // refused all the same.
    const std::vector<Case> cases = {
        {"cmyk", "CMYK", 4, 255, {255, 0, 0, 0, 0, 0, 0, 255}, {}, "unsupported PAM: tuple type CMYK (4 samples a pixel)"},
        {"untyped", "", 3, 255, {1, 2, 3, 4, 5, 6}, {}, "unsupported PAM: no tuple type (3 samples a pixel)"},
        {"rgb-and-more", "RGB", 4, 255, {1, 2, 3, 0, 4, 5, 6, 0}, {1, 2, 3, 4, 5, 6}, ""},
        {"grey-alpha", "GRAYSCALE_ALPHA", 2, 255, {10, 255, 20, 0}, {10, 10, 10, 255, 255, 255}, ""},
        {"bw-alpha", "BLACKANDWHITE_ALPHA", 3, 1, {0, 1, 0, 1, 0, 0}, {0, 0, 0, 255, 255, 255}, ""},
        {"rgb-alpha", "RGB_ALPHA", 4, 255, {1, 2, 3, 255, 4, 5, 6, 0}, {1, 2, 3, 255, 255, 255}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string head = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH " + std::to_string(c.depth) + "\nMAXVAL " +
                           std::to_string(c.maxval) + "\n" + (c.type.empty() ? "" : "TUPLTYPE " + c.type + "\n") + "ENDHDR\n";
        std::vector<uint8_t> bytes(head.begin(), head.end());
        bytes.insert(bytes.end(), c.samples.begin(), c.samples.end());
        const fs::path pam = path(std::string(c.name) + ".pam"), pcx = path(std::string(c.name) + ".pcx");
        writeFile(pam, bytes);
        const ToolResult result = runTool({"convert", "--background", "white", pam.string(), pcx.string()});
        if (!c.refusal.empty()) {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_NE(result.err.find(pam.string() + ": " + c.refusal), std::string::npos) << result.err;
            // A refused PAM must leave no PCX behind, not even an empty one.
            EXPECT_FALSE(fs::exists(pcx));
            continue;
        }
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const fs::path back = path(std::string(c.name) + ".ppm");
        ASSERT_EQ(runTool({"convert", "--format", "ppm", pcx.string(), back.string()}).exitCode, 0);
        EXPECT_EQ(ppmSamples(fileBytes(back)), c.shown);
    }
}

TEST_F(PcxWritingTest, RefusalsSayWhyInOneLineAndLeaveNoOutput) {
    // Red differs in each column and green in each row, so the 40 x 2 picture has 80 distinct
    // colours, the number its message must give.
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
    // 70000 pixels of 1 bit fill 8750 bytes exactly. The width is over the limit because PCX keeps
    // its corner coordinates in 16 bits, which allows 65536 pixels a side.
    wide.samples.assign(70000 / 8, 0);
    writePng(path("wide.png"), wide);
    writePpm(path("red.ppm"), makePicture(3, 1, [](uint32_t x, uint32_t) {
                 return x == 2 ? std::vector<uint8_t>{255, 1, 0} : std::vector<uint8_t>{0, 0, 0};
             }));
    std::vector<uint8_t> cut = fileBytes(path("alpha.png"));
    // A PNG ends in a 12-byte IEND chunk, so dropping 20 bytes also takes the checksum of the
    // image data and the last 4 bytes of the data itself.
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
        {{"text.png"}, "not a PNG picture (it lacks the signature) nor a PCX file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"convert"};
        for (std::size_t i = 0; i < c.args.size(); ++i) {
            // The last argument of a case is its input, turned into a path in the test's folder;
            // those before it are options and pass unchanged.
            args.push_back(i + 1 == c.args.size() ? path(c.args[i]).string() : c.args[i]);
        }
        args.push_back(path("out.pcx").string());
        const ToolResult result = runTool(args);
        EXPECT_EQ(result.exitCode, 1) << c.args.back();
        const std::string prefix = "tarnpcx: " + path(c.args.back()).string() + ": " + c.message;
        // rfind with position 0 can match only at the start, so this tests a prefix. The count of
        // newlines after it makes sure that the message is the only line.
        EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(fs::exists(path("out.pcx")));
        // Six is the number of inputs written above: many, alpha, wide, red, cut and text. A
        // temporary file left behind would raise it, and a new input for this test needs the
        // number raised too.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 6) << "a stray file";
    }
    // Pictures convert to PCX only.
    const ToolResult png = runTool({"convert", path("red.ppm").string(), path("red.png").string()});
    EXPECT_EQ(png.exitCode, 1);
    EXPECT_NE(png.err.find("is converted to PCX only"), std::string::npos) << png.err;
}

// PCX rewritten as PCX needs no picture libraries.
using PcxRewriteTest = ToolFolderTest;

// A PCX of up to 16 colours rewritten keeps its version and its header's
// colours, which readers use or not by the version (and, for 1 bit, by
// their own rule): every reader shows the rewrite as it showed the file.
// A version the analyzer declines becomes 5 with the colours the tool shows.
TEST_F(PcxRewriteTest, HeaderColoursAndVersionAreKept) {
    std::array<uint8_t, 48> table{};
    // Steps of 29 modulo 256 make a table unlike the built-in colours, so a rewrite that replaced
    // the header's table would show in the bytes as well as in the readers.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(0x66 + i * 29);
    std::array<uint8_t, 48> whiteFirst{};
    std::fill(whiteFirst.begin(), whiteFirst.begin() + 3, 255);
    std::array<uint8_t, 48> builtIn{};
    const uint8_t standard[] = {0, 0, 0, 0, 0, 128, 0, 128, 0, 0, 128, 128};
    std::copy(std::begin(standard), std::end(standard), builtIn.begin());
    struct Case {
        const char* name;
        uint8_t version, bits, planes;
        std::array<uint8_t, 48> header;
        uint8_t writtenVersion;  // what the rewrite says
        bool peersAgree;         // every reader shows it as before
    };
    // Versions 3, 2 and 0 are here because readers may ignore the header's colours for them: a
    // rewrite that always said 5 would change what they show. Only "planes2-v4" is expected to
    // change, so it alone is not put before the peers.
    const std::vector<Case> cases = {
        {"mono5", 5, 1, 1, table, 5, true},       {"mono3", 3, 1, 1, whiteFirst, 3, true},
        {"planes4-v3", 3, 1, 4, table, 3, true},  {"planes2-v2", 2, 1, 2, table, 2, true},
        {"planes2-v0", 0, 1, 2, table, 0, true},  {"packed2-v5", 5, 2, 1, table, 5, true},
        {"planes2-v4", 4, 1, 2, table, 5, false},
    };
    const std::vector<std::string> peers = peersPresent();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pcxwriter::PcxSpec spec = pcxwriter::makeSpec(c.bits, c.planes, 20, 3);
        spec.version = c.version;
        spec.headerPalette = c.header;
        std::vector<uint8_t> pixels;
        // Produces 20 * 3 = 60 indices within what the layout can hold, for instance below 16 for
        // four 1-bit planes, where pixel 10 gets (70 + 1) % 16 = 7.
        for (int i = 0; i < 60; ++i) pixels.push_back(static_cast<uint8_t>((i * 7 + i / 9) % (1 << (c.bits * c.planes))));
        const fs::path source = path(std::string(c.name) + ".pcx"), rewritten = path(std::string(c.name) + "-new.pcx");
        writeFile(source, pcxwriter::writePcx(spec, pixels));
        const ToolResult result = runTool({"convert", source.string(), rewritten.string()});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::vector<uint8_t> bytes = fileBytes(rewritten);
        EXPECT_EQ(bytes[1], c.writtenVersion);
        // The `||` binds before the `?:`, so the built-in colours are expected only where
        // peersAgree is false and there are several planes, which is "planes2-v4". There just 12
        // bytes are compared, the 4 colours that 2 planes can show; elsewhere it is the whole
        // table of 48.
        const std::array<uint8_t, 48>& colours = c.peersAgree || c.planes == 1 ? c.header : builtIn;
        EXPECT_TRUE(std::equal(colours.begin(), colours.begin() + (c.peersAgree ? 48 : 12), bytes.begin() + 16));
        std::vector<std::string> readers{"module"};
        if (c.peersAgree) readers.insert(readers.end(), peers.begin(), peers.end());
        for (const std::string& reader : readers) {
            // Decodes through the tool for "module" and through a peer otherwise, with an empty
            // result for failure in both. The output is named by the file's stem and the reader,
            // so the source and its rewrite do not overwrite each other's.
            const auto shown = [&](const fs::path& pcx) {
                const fs::path out = path(pcx.stem().string() + "." + reader);
                if (reader != "module") return peerDecode(reader, pcx, out);
                return runTool({"convert", "--format", "ppm", pcx.string(), out.string()}).exitCode == 0
                           ? ppmSamples(fileBytes(out))
                           : std::vector<uint8_t>{};
            };
            const std::vector<uint8_t> before = shown(source);
            // A peer that cannot read the source has nothing to compare and is passed over. The
            // module itself must read it, or the case would pass without testing anything.
            if (before.empty()) {
                EXPECT_NE(reader, "module");  // Pillow reads no packed kind
                continue;
            }
            EXPECT_TRUE(shown(rewritten) == before) << reader;
        }
    }
}

// The same on real files: each that pcxtoppm or ImageMagick reads shows
// the same there after the rewrite.
TEST_F(PcxRewriteTest, RealFilesOfUpTo16ColoursShowTheSameRewritten) {
    const fs::path corpus = TARNPCX_CORPUS_DIR;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no real-file corpus at " << corpus;
    std::vector<std::string> peers;
    for (const std::string& peer : peersPresent()) {
        if (peer != "Pillow") peers.push_back(peer);  // it misreads many originals' padded lines
    }
    if (peers.empty()) GTEST_SKIP() << "neither pcxtoppm nor ImageMagick";
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".pcx") continue;
        const std::vector<uint8_t> head = fileBytes(entry.path());
        // The size is checked first, as the other tests index into the header. Files with more
        // than 4 bits a pixel are left out, and so are versions 1, 4 and above 5, which leaves
        // versions 0, 2, 3 and 5, the ones HeaderColoursAndVersionAreKept expects to survive a
        // rewrite.
        if (head.size() < 128 || head[3] * head[65] > 4 || head[1] == 1 || head[1] == 4 || head[1] > 5) continue;
        SCOPED_TRACE(entry.path().filename().string());
        const fs::path rewritten = path("new.pcx");
        // Removes the rewrite of the previous file, so that its pixels cannot be compared with
        // this one's.
        fs::remove(rewritten);
        // Files the tool does not convert are passed over here, since this test is about how a
        // rewrite looks and not about which files are accepted.
        if (runTool({"convert", entry.path().string(), rewritten.string()}).exitCode != 0) continue;
        for (const std::string& peer : peers) {
            const std::vector<uint8_t> before = peerDecode(peer, entry.path(), path("before"));
            if (before.empty()) continue;
            EXPECT_TRUE(peerDecode(peer, rewritten, path("after")) == before) << peer;
            ++compared;
        }
    }
    // Keeps the test from passing when each file was skipped or unread: at least one pair must
    // really have been compared.
    EXPECT_GT(compared, 0);
}

TEST_F(PcxWritingTest, PackWritesADcxThatEveryCommandReads) {
    writePpm(path("one.ppm"), makePicture(9, 4, [](uint32_t x, uint32_t y) {
                 return std::vector<uint8_t>(3, static_cast<uint8_t>((x + y) % 2 ? 255 : 0));
             }));
    writePpm(path("two.ppm"), makePicture(65, 3, [](uint32_t x, uint32_t) {
                 return std::vector<uint8_t>{static_cast<uint8_t>(x), 1, 2};
             }));
    // The second page is made into a PCX beforehand, so that one container gets both a picture
    // that pack must encode and a PCX that it must copy.
    ASSERT_EQ(runTool({"convert", path("two.ppm").string(), path("two.pcx").string()}).exitCode, 0);
    const ToolResult packed =
        runTool({"pack", path("fax.dcx").string(), path("one.ppm").string(), path("two.pcx").string()});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    const std::vector<uint8_t> dcx = fileBytes(path("fax.dcx"));
    const std::vector<uint8_t> two = fileBytes(path("two.pcx"));
    ASSERT_GT(dcx.size(), two.size());
    // The last page is expected to end the container, so its bytes are looked for at the very end.
    // The ASSERT on the sizes must come first, or stepping back from dcx.end() could pass the
    // beginning.
    EXPECT_TRUE(std::equal(two.begin(), two.end(), dcx.end() - static_cast<long>(two.size()))) << "copied unchanged";
    const ToolResult checked = runTool({"check", "-q", path("fax.dcx").string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.out;
    ASSERT_EQ(runTool({"convert", "--page", "1", "--format", "ppm", path("fax.dcx").string(), path("p1.ppm").string()})
                  .exitCode,
              0);
    // Pages are numbered from 1, so this is the picture that pack encoded itself. Comparing pixels
    // is enough, as there is no PCX of it to compare bytes with.
    EXPECT_EQ(ppmSamples(fileBytes(path("p1.ppm"))), ppmSamples(fileBytes(path("one.ppm"))));
    // More pages than a directory holds are refused, and nothing is written.
    // Named from their folder, so that the command line stays within
    // Windows' 32767 characters.
    std::vector<std::string> args{"pack", "big.dcx"};
    // One more than the 1023 pages a DCX directory holds. The same small file serves for all of
    // them, because only the count matters.
    for (int i = 0; i < 1024; ++i) args.push_back("two.pcx");
    ToolRunOptions inFolder;
    inFolder.workingFolder = folder_.string();
    const ToolResult tooMany = runTool(args, inFolder);
    EXPECT_EQ(tooMany.exitCode, 1);
    EXPECT_NE(tooMany.err.find("too many pages: 1024"), std::string::npos) << tooMany.err;
    EXPECT_FALSE(fs::exists(path("big.dcx")));
    // A page that fails fails the whole.
    const ToolResult failed = runTool({"pack", path("bad.dcx").string(), path("two.pcx").string(), path("nope").string()});
    // The first page is good and the second does not exist, so this also shows that a container
    // begun with good pages is not left behind.
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_FALSE(fs::exists(path("bad.dcx")));
    // The 1,024th page is refused for what it is, whatever the pages' kinds:
    // here the pages of a container of 1000 and 24 pictures.
    // Named from their folder too: a thousand whole paths pass Windows' limit.
    args = {"pack", "thousand.dcx"};
    // A container of 1000 pages has to succeed by itself. With 24 pictures after it the run has
    // only 25 inputs but 1024 pages, so counting the arguments would not find the excess.
    for (int i = 0; i < 1000; ++i) args.push_back("two.pcx");
    ASSERT_EQ(runTool(args, inFolder).exitCode, 0);
    args = {"pack", path("big.dcx").string(), path("thousand.dcx").string()};
    for (int i = 0; i < 24; ++i) args.push_back(path("one.ppm").string());
    const ToolResult pastTheDirectory = runTool(args);
    EXPECT_EQ(pastTheDirectory.err, "tarnpcx: too many pages: more than 1023 in these inputs; a DCX container holds "
                                    "at most 1023 pages\n");
    EXPECT_FALSE(fs::exists(path("big.dcx")));
}

// pack checks each PCX page as convert would: a damaged one is refused,
// naming it and why, unless --recover packs it as it is. Converting the
// container then keeps its good pages, and says so.
TEST_F(PcxWritingTest, PackRefusesDamagedPagesAndConvertKeepsTheGoodOnes) {
    writePpm(path("one.ppm"), makePicture(24, 6, [](uint32_t x, uint32_t y) {
                 return std::vector<uint8_t>{static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 40), 7};
             }));
    ASSERT_EQ(runTool({"convert", "--pcx-kind", "8bit", path("one.ppm").string(), path("good.pcx").string()}).exitCode,
              0);
    const std::vector<uint8_t> good = fileBytes(path("good.pcx"));
    std::vector<uint8_t> noLines = good;
    // A line length of 0 makes the header itself unusable, whereas the two cut files have a good
    // header and run out of data. The messages must tell the two kinds apart.
    noLines[66] = noLines[67] = 0;  // bytes per line
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;
    };
    // The cut takes off the 769 bytes of the palette and 4 bytes of image data. Neighbouring
    // pixels differ in red, so no runs form and a line of 24 pixels takes at least 24 bytes: only
    // the sixth line is damaged, leaving 5 of 6.
    const std::vector<Case> cases = {
        {"header.pcx", std::vector<uint8_t>(good.begin(), good.begin() + 128),
         "damaged: the image data ends after 0 of 6 scan lines"},
        // Into its last line, and its trailer lost with it.
        {"cut.pcx", std::vector<uint8_t>(good.begin(), good.end() - 769 - 4),
         "damaged: the image data ends after 5 of 6 scan lines"},
        {"no-lines.pcx", noLines, "header invalid: 0 bytes per line cannot hold 24 pixels of 8 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path(c.name), c.bytes);
        // The good page comes first, so pack has already accepted one when it meets the bad one,
        // and must still leave no container.
        const ToolResult refused =
            runTool({"pack", path("out.dcx").string(), path("good.pcx").string(), path(c.name).string()});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.err.rfind("tarnpcx: " + path(c.name).string() + ": " + c.says, 0), 0u) << refused.err;
        EXPECT_NE(refused.err.find("(--recover writes what it holds)"), std::string::npos) << refused.err;
        EXPECT_FALSE(fs::exists(path("out.dcx")));
    }
    // Under --recover a page cut short is packed as it is, and said so.
    const ToolResult recovered = runTool({"pack", "--recover", path("out.dcx").string(), path("good.pcx").string(),
                                          path("cut.pcx").string(), path("good.pcx").string()});
    // With --recover the container is written, but the exit code still reports that a page was
    // damaged. A script that looks only at the code would take this for a failure.
    EXPECT_EQ(recovered.exitCode, 1);
    EXPECT_NE(recovered.err.find("cut.pcx: damaged: the image data ends after 5 of 6 scan lines"), std::string::npos)
        << recovered.err;
    EXPECT_NE(recovered.err.find("; packed as it is into " + path("out.dcx").string()), std::string::npos)
        << recovered.err;
    ASSERT_TRUE(fs::exists(path("out.dcx")));
    // Each page stands alone: the good ones are written and stay.
    const ToolResult converted = runTool({"convert", path("out.dcx").string(), path("page.png").string()});
    EXPECT_EQ(converted.exitCode, 1);
    // Files carry the number of their page in the container, so the failed second page leaves a
    // gap and the third is not renumbered.
    EXPECT_TRUE(fs::exists(path("page-0001.png")));
    EXPECT_FALSE(fs::exists(path("page-0002.png")));
    EXPECT_TRUE(fs::exists(path("page-0003.png")));
    EXPECT_NE(converted.err.find("tarnpcx: " + path("out.dcx").string() +
                                 ": 1 of 3 pages failed, and left nothing; the pages written are finished and kept\n"),
              std::string::npos)
        << converted.err;
}

}  // namespace

namespace {

// `png` with the CRC of its first `type` chunk turned wrong.
std::vector<uint8_t> withWrongCrc(std::vector<uint8_t> png, const std::string& type) {
    // Walks the chunks from behind the 8-byte signature. Each takes 12 bytes besides its data: 4
    // of length, 4 of type and 4 of checksum. The condition keeps the length and type inside the
    // file; a type that does not occur leaves the bytes unchanged.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = static_cast<std::size_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 |
                                   png[at + 3];
        if (std::string(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8) == type) {
            // Flips one bit in the last checksum byte, which is 8 bytes of length and type, then
            // the data, then 3 more from the chunk's start. The data stay as they were, so the
            // checksum is the only thing a reader can object to.
            png[at + 8 + length + 3] ^= 0x01;
            break;
        }
        at += 12 + length;
    }
    return png;
}

}  // namespace

// An option that would do nothing for what the run does is a usage error
// naming it, whether the command line shows it or the inputs' bytes do; an
// option that serves some file of a batch is honoured there.
TEST_F(PcxWritingTest, OptionsThatWouldDoNothingAreRefused) {
    const std::string samples = TARNPCX_SAMPLES_DIR;
    const std::string indexed = samples + "/indexed8.pcx", rgb = samples + "/rgb24.pcx";
    PngSpec grey;
    grey.width = 2;
    grey.colorType = PNG_COLOR_TYPE_GRAY;
    grey.samples = {0, 255};
    writePng(path("grey.png"), grey);
    std::vector<uint8_t> cut = fileBytes(path("grey.png"));
    // Drops the 12-byte IEND and the 4-byte checksum of the image data. The input is then really
    // damaged, and the case with --recover must still be answered as a usage error and not with a
    // report of the damage.
    cut.resize(cut.size() - 16);
    writeFile(path("cut.png"), cut);
    const std::string pic = path("grey.png").string();
    struct Case {
        std::vector<std::string> args;
        std::string message;  // after "tarnpcx: "
    };
    const std::vector<Case> cases = {
        // Known from the bytes: PCX rewritten as PCX keeps its layout and colours.
        {{"convert", "--pcx-kind", "24bit", indexed, "out.pcx"},
         indexed + ": option --pcx-kind does nothing for PCX to PCX: it serves PNG/netpbm to PCX"},
        {{"convert", "--palette", "standard", rgb, "out.pcx"},
         rgb + ": option --palette standard does nothing for PCX to PCX: it serves PNG/netpbm to PCX"},
        {{"convert", "--background", "red", indexed, "out.pcx"},
         indexed + ": option --background does nothing for PCX to PCX: it serves PNG/netpbm to PCX"},
        {{"convert", "--recover", path("cut.png").string(), "out.pcx"},
         path("cut.png").string() +
             ": option --recover does nothing for PNG/netpbm to PCX: it serves PCX to PNG, PCX to netpbm or PCX to PCX"},
        {{"convert", "--page", "1", pic, "out.pcx"},
         pic + ": option --page does nothing for PNG/netpbm to PCX: it serves PCX to PNG, PCX to netpbm or PCX to PCX"},
        {{"convert", "--palette", "builtin", pic, "-"},
         pic + ": option --palette builtin does nothing for PNG/netpbm to PCX: it serves PCX to PNG, PCX to netpbm or "
               "PCX to PCX"},
        // Known from the command line.
        {{"convert", "--pcx-kind", "8bit", indexed, "out.png"},
         "option --pcx-kind does nothing for PCX to PNG: it serves PNG/netpbm to PCX"},
        {{"convert", "--palette-file", pic, indexed, "out.ppm"},
         "option --palette-file does nothing for PCX to netpbm: it serves PNG/netpbm to PCX"},
        {{"convert", "--level", "9", pic, "out.pcx"},
         "option --level does nothing for PCX to PCX or PNG/netpbm to PCX: it serves PCX to PNG"},
        // A batch, and pack: no file the option serves.
        {{"convert", "--pcx-kind", "8bit", "-o", "out", indexed, rgb},
         "option --pcx-kind does nothing for PCX to PNG: it serves PNG/netpbm to PCX"},
        {{"convert", "--level", "3", "-o", "out", pic},
         "option --level does nothing for PNG/netpbm to PCX: it serves PCX to PNG"},
        {{"pack", "--pcx-kind", "mono", "out.dcx", indexed},
         "option --pcx-kind does nothing for PCX pages copied: it serves pictures written as PCX pages"},
        {{"pack", "--palette", "auto", "out.dcx", pic},
         "option --palette auto does nothing for PCX pages copied or pictures written as PCX pages: it serves info, "
         "PCX to PNG, PCX to netpbm or PCX to PCX"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        for (const std::string& arg : c.args) {
            // Arguments that begin with "out" become paths in the test's folder; the rest pass as
            // written. An option value or input added to the cases must therefore not begin with
            // those letters.
            args.push_back(arg.rfind("out", 0) == 0 ? path(arg).string() : arg);
        }
        const ToolResult result = runTool(args);
        // Exit code 2 stands for a usage error, unlike the 1 expected for pictures that cannot be
        // written, so a caller can tell a wrong command from a bad file.
        EXPECT_EQ(result.exitCode, 2) << c.message;
        EXPECT_EQ(result.err.rfind("tarnpcx: " + c.message + "\n", 0), 0u) << result.err;
        EXPECT_EQ(result.out, "");
        // Covers each output named in the cases, including the folder "out" given to -o, which
        // must not be created before the options have been judged.
        for (const char* name : {"out.pcx", "out.png", "out.ppm", "out.dcx", "out"}) {
            EXPECT_FALSE(fs::exists(path(name))) << name;
        }
    }
    // Where a batch holds a file an option serves, it is honoured there.
    const ToolResult mixed = runTool({"convert", "-q", "--pcx-kind", "8bit", "--level", "9", "-o",
                                      path("mixed").string(), indexed, pic});
    // The batch goes both ways: grey.png becomes a PCX, which --pcx-kind serves, and indexed8.pcx
    // becomes a PNG, which --level serves. Each option is idle for one of the files, and that must
    // not fail the run.
    ASSERT_EQ(mixed.exitCode, 0) << mixed.err;
    EXPECT_EQ(fileBytes(path("mixed/grey.pcx"))[3], 8);
    EXPECT_TRUE(fs::exists(path("mixed/indexed8.png")));
}

// What a user reads when a picture, a palette file or an output fails,
// and a picture for standard output written there as PCX.
TEST_F(PcxWritingTest, PictureFailuresSayWhatIsWrong) {
    PngSpec indexed;
    indexed.width = 3;
    indexed.colorType = PNG_COLOR_TYPE_PALETTE;
    // The order blue, green, red with samples 0, 1, 2 gives a small file that has a PLTE chunk, so
    // each of the four chunk types damaged below occurs in it.
    indexed.palette = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
    indexed.samples = {0, 1, 2};
    writePng(path("good.png"), indexed);
    const std::vector<uint8_t> good = fileBytes(path("good.png"));
    for (const char* chunk : {"IHDR", "PLTE", "IDAT", "IEND"}) {
        writeFile(path(std::string(chunk) + ".png"), withWrongCrc(good, chunk));
    }
    writeFile(path("empty.png"), {});
    writeFile(path("text.pgm"), {'h', 'i'});
    const std::string goodPng = path("good.png").string();
    struct Case {
        std::vector<std::string> args;  // then OUT
        std::string message;            // after "tarnpcx: "
    };
    std::vector<Case> cases;
    // One case for each damaged copy; the message must name the chunk whose checksum was changed
    // and not merely call the file damaged. IEND carries no data, yet its checksum counts as well.
    for (const char* chunk : {"IHDR", "PLTE", "IDAT", "IEND"}) {
        const std::string name = path(std::string(chunk) + ".png").string();
        cases.push_back({{name}, name + ": damaged PNG: its " + chunk + " chunk's checksum (CRC) is wrong"});
    }
    cases.push_back({{path("empty.png").string()},
                     path("empty.png").string() + ": the file is empty: no PNG picture nor a PCX file"});
    cases.push_back({{path("text.pgm").string()},
                     path("text.pgm").string() + ": not a netpbm picture (it lacks the signature) nor a PCX file"});
    // In the palette file cases the picture is good, so the message has to name the palette file
    // as what failed.
    cases.push_back({{"--palette-file", path("none.png").string(), goodPng},
                     "the palette file " + path("none.png").string() + " is unusable: cannot read: No such file or directory"});
    cases.push_back({{"--palette-file", path("empty.png").string(), goodPng},
                     "the palette file " + path("empty.png").string() + " is unusable: not a PNG or netpbm picture"});
    for (const Case& c : cases) {
        std::vector<std::string> args{"convert"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(path("out.pcx").string());
        const ToolResult result = runTool(args);
        EXPECT_EQ(result.exitCode, 1) << c.message;
        // Compares the whole of standard error, so an extra line or a second message from a deeper
        // layer fails the case too.
        EXPECT_EQ(result.err, "tarnpcx: " + c.message + "\n");
        EXPECT_FALSE(fs::exists(path("out.pcx")));
    }
    // Standard output: a picture goes there as PCX; a full device is named as standard output.
    ASSERT_EQ(runTool({"convert", goodPng, path("good.pcx").string()}).exitCode, 0);
    const ToolResult piped = runTool({"convert", goodPng, "-"});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    const std::vector<uint8_t> file = fileBytes(path("good.pcx"));
    // What goes to standard output must be the same bytes as the file made from the same picture,
    // with no message mixed in.
    EXPECT_EQ(piped.out, std::string(file.begin(), file.end()));
    ToolRunOptions full;
    // On Linux, writes to /dev/full fail with "No space left on device", which produces a failed
    // write without filling a disk. The message must speak of standard output, since the "-" on
    // the command line is no file name.
    full.outputPath = "/dev/full";
    const ToolResult packed = runTool({"pack", "-", goodPng}, full);
    EXPECT_EQ(packed.exitCode, 1);
    EXPECT_EQ(packed.err, "tarnpcx: cannot write standard output: No space left on device\n");
}
