// Netpbm output of the tool, run as a separate process, and the format
// chosen by option or extension.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "PcxWriter.h"
#include "SampleImages.h"
#include "ToolFixture.h"
#include "ToolRun.h"

namespace fs = std::filesystem;

namespace {

using ToolTest = ToolFolderTest;

// A netpbm file as written: its magic number, the PAM header lines or the
// size and maxval, and the pixel bytes after the header.
struct NetpbmFile {
    std::string magic;
    // Only a PAM header sets the depth; for the other kinds it stays 0.
    uint32_t width = 0, height = 0, depth = 0, maxval = 0;
    std::string tupleType;
    std::vector<uint8_t> pixels;
};

NetpbmFile readNetpbm(const std::vector<uint8_t>& bytes) {
    NetpbmFile file;
    // Holds the same bytes as the input, so `at` is a valid position in both and can mark where
    // the pixels start.
    std::string text(bytes.begin(), bytes.end());
    std::size_t at = 0;
    auto token = [&]() {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        const std::size_t start = at;
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        return text.substr(start, at - start);
    };
    file.magic = token();
    if (file.magic == "P7") {
        // Each pass takes a key and its value. An empty key means that the text ran out before
        // ENDHDR, which ends the loop instead of repeating forever.
        for (std::string key = token(); !key.empty() && key != "ENDHDR"; key = token()) {
            const std::string value = token();
            if (key == "WIDTH") file.width = static_cast<uint32_t>(std::stoul(value));
            if (key == "HEIGHT") file.height = static_cast<uint32_t>(std::stoul(value));
            if (key == "DEPTH") file.depth = static_cast<uint32_t>(std::stoul(value));
            if (key == "MAXVAL") file.maxval = static_cast<uint32_t>(std::stoul(value));
            if (key == "TUPLTYPE") file.tupleType = value;
        }
    } else {
        // std::stoul throws on an empty or non-numeric token, so a header cut short ends the test
        // instead of passing as size 0.
        file.width = static_cast<uint32_t>(std::stoul(token()));
        file.height = static_cast<uint32_t>(std::stoul(token()));
        // P4 has no maxval in its header; asking for a token here would swallow pixel bytes.
        file.maxval = file.magic == "P4" ? 1 : static_cast<uint32_t>(std::stoul(token()));
    }
    // `at` stands on the one whitespace byte that ends the header. Exactly one is skipped, because
    // the first pixel byte may itself have the value of a space or newline.
    file.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 1), bytes.end());
    return file;
}

// The RGB triples a sample shows.
std::vector<uint8_t> sampleRgb(const samples::SampleImage& image) {
    const int colors = 1 << (image.spec.bitsPerPlane * image.spec.planes);
    if (image.spec.planes == 3) {
        return image.pixels;
    }
    std::vector<uint8_t> rgb;
    for (std::size_t i = 0; i < static_cast<std::size_t>(image.spec.width) * image.spec.height; ++i) {
        if (colors == 2) {
            // Two-colour samples do not go through the palette: 0 is black and anything else
            // white.
            const uint8_t bit = image.pixels[i] != 0 ? 255 : 0;
            rgb.insert(rgb.end(), {bit, bit, bit});
        } else {
            // Three bytes an entry, so pixel value 5 reads its colour from bytes 15 to 17.
            const uint8_t* entry = image.palette.data() + 3 * image.pixels[i];
            rgb.insert(rgb.end(), entry, entry + 3);
        }
    }
    return rgb;
}

TEST_F(ToolTest, WritesNetpbmKindsThatHoldThePicture) {
    struct Case {
        const char* sample;
        const char* extension;
        const char* magic;      // empty: refused
        const char* tupleType;  // PAM only
    };
    // The pnm extension leaves the kind to the picture: P4 for mono, P6 for rgb24. Grey and bitmap
    // kinds take mono but must refuse colour, even when it comes from a palette. The capitals in
    // packed2.PPM check that the extension's case does not matter.
    const Case cases[] = {
        {"mono", "pbm", "P4", ""},     {"mono", "pgm", "P5", ""},  {"mono", "pnm", "P4", ""},
        {"mono", "pam", "P7", "BLACKANDWHITE"},                    {"rgb24", "ppm", "P6", ""},
        {"rgb24", "pnm", "P6", ""},    {"rgb24", "pam", "P7", "RGB"}, {"planar4", "ppm", "P6", ""},
        {"planar4", "pbm", "", ""},    {"indexed8", "pgm", "", ""},  {"packed2", "PPM", "P6", ""},
    };
    for (const Case& c : cases) {
        const samples::SampleImage& image = sampleNamed(c.sample);
        const std::string out = path(std::string(c.sample) + "." + c.extension).string();
        SCOPED_TRACE(out);
        const ToolResult result = runTool({"convert", samplePath(image), out});
        // Whether a kind can hold the picture depends on its colours, so this is a failed
        // conversion with exit code 1, not a command line mistake with 2.
        if (*c.magic == '\0') {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_NE(result.err.find("cannot hold this colour picture"), std::string::npos) << result.err;
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const NetpbmFile file = readNetpbm(fileBytes(out));
        EXPECT_EQ(file.magic, c.magic);
        EXPECT_EQ(file.tupleType, c.tupleType);
        // The loop below indexes the pixels by 45 x 30, so a wrong size has to stop the test here.
        ASSERT_EQ(file.width, 45u);
        ASSERT_EQ(file.height, 30u);
        const std::vector<uint8_t> rgb = sampleRgb(image);
        std::vector<uint8_t> shown;  // back to RGB triples
        for (std::size_t i = 0; i < 45u * 30u; ++i) {
            const std::size_t x = i % 45, y = i / 45;
            uint8_t grey = 0;
            if (file.magic == "P4") {
                // Rows are padded to whole bytes, so 45 pixels take 6. Pixel x = 10 of row 2 is in
                // byte 2 * 6 + 1 = 13, at bit 7 - 2 = 5, since the leftmost pixel is the highest
                // bit.
                grey = ((file.pixels[y * 6 + x / 8] >> (7 - x % 8)) & 1) != 0 ? 0 : 255;  // 1 is black
            } else if (file.magic == "P5" || (file.magic == "P7" && file.depth == 1)) {
                // Stretches the value to 0..255: with maxval 1 a sample of 1 becomes 255, and with
                // maxval 255 it is unchanged.
                grey = static_cast<uint8_t>(file.pixels[i] * (255 / file.maxval));
            } else {
                shown.insert(shown.end(), file.pixels.begin() + 3 * i, file.pixels.begin() + 3 * i + 3);
                continue;
            }
            shown.insert(shown.end(), {grey, grey, grey});
        }
        EXPECT_EQ(shown, rgb);
    }
}

TEST_F(ToolTest, LargePpmIsTheSameWhicheverWayItIsWritten) {
    // Several bands of rows, the last one short, an odd width that leaves
    // a partly used last byte of bits: made and written on worker threads
    // into a file, on the converting thread with -j 1, and through stdio
    // to standard output.
    struct Case {
        const char* name;
        uint8_t bits, planes;
    };
    // 701 is 87 * 8 + 5, so a packed row takes 88 bytes and uses five bits of the last.
    constexpr int32_t kWidth = 701, kHeight = 900;
    for (const Case& c : {Case{"indexed", 8, 1}, Case{"mono", 1, 1}, Case{"rgb", 8, 3}}) {
        SCOPED_TRACE(c.name);
        pcxwriter::PcxSpec layout = pcxwriter::makeSpec(c.bits, c.planes, kWidth, kHeight);
        const std::size_t pixels = std::size_t{kWidth} * kHeight;
        // One byte a pixel for the indexed and mono layouts, three for RGB. The fixed seed makes
        // every run convert the same picture.
        std::vector<uint8_t> samples = noiseBytes(c.planes == 3 ? 3 * pixels : pixels, 2463534242u);
        std::vector<uint8_t> expected;
        // 256 entries of three bytes. Every layout is given them, but only the indexed one has its
        // expected colours looked up here.
        const std::vector<uint8_t> colors = noiseBytes(768, 88675123u);
        std::copy(colors.begin(), colors.end(), layout.trailerPalette.begin());
        for (std::size_t i = 0; i < pixels; ++i) {
            if (c.planes == 3) {
                expected.insert(expected.end(), samples.begin() + 3 * i, samples.begin() + 3 * i + 3);
            } else if (c.bits == 1) {
                // The noise is cut to 0 or 1 in `samples` itself, because the same vector is
                // encoded into the PCX below and must agree with `expected`.
                samples[i] &= 1;
                expected.insert(expected.end(), 3, samples[i] != 0 ? 255 : 0);
            } else {
                expected.insert(expected.end(), colors.begin() + 3 * samples[i], colors.begin() + 3 * samples[i] + 3);
            }
        }
        const fs::path in = path(std::string(c.name) + ".pcx");
        writeFile(in, pcxwriter::writePcx(layout, samples));

        const ToolResult threaded = runTool({"convert", in.string(), path("threaded.ppm").string()});
        ASSERT_EQ(threaded.exitCode, 0) << threaded.err;
        const ToolResult alone = runTool({"convert", "-j", "1", in.string(), path("alone.ppm").string()});
        ASSERT_EQ(alone.exitCode, 0) << alone.err;
        // Standard output has no extension to go by, so the format is named.
        const ToolResult piped = runTool({"convert", "--format", "ppm", in.string(), "-"});
        ASSERT_EQ(piped.exitCode, 0) << piped.err;

        const std::vector<uint8_t> bytes = fileBytes(path("threaded.ppm"));
        const NetpbmFile file = readNetpbm(bytes);
        EXPECT_EQ(file.magic, "P6");
        ASSERT_EQ(file.width, static_cast<uint32_t>(kWidth));
        ASSERT_EQ(file.height, static_cast<uint32_t>(kHeight));
        // Compared inside EXPECT_TRUE so that a mismatch does not print both vectors, about 1.9
        // million bytes each.
        EXPECT_TRUE(file.pixels == expected);
        // Only the threaded file is decoded and checked against the expected pixels; the other two
        // are held to it byte for byte, header included.
        EXPECT_TRUE(fileBytes(path("alone.ppm")) == bytes);
        EXPECT_TRUE(std::vector<uint8_t>(piped.out.begin(), piped.out.end()) == bytes);
        // The next layout uses the same names, and without --force the tool refuses to replace an
        // existing file.
        fs::remove(path("threaded.ppm"));
        fs::remove(path("alone.ppm"));
    }
}

TEST_F(ToolTest, FormatOptionOverridesAndUnknownExtensionsAreRefused) {
    const std::string in = samplePath(sampleNamed("rgb24"));
    const ToolResult jpg = runTool({"convert", in, path("out.jpg").string()});
    // Exit code 2 marks a mistake in the command line, found before any output is made; a
    // conversion that fails gives 1.
    EXPECT_EQ(jpg.exitCode, 2);
    EXPECT_NE(jpg.err.find("names no format"), std::string::npos) << jpg.err;
    EXPECT_FALSE(fs::exists(path("out.jpg")));
    // The same name that was just refused is accepted once --format settles the kind, and it is
    // kept as given.
    ASSERT_EQ(runTool({"convert", "--format", "ppm", in, path("out.jpg").string()}).exitCode, 0);
    EXPECT_EQ(readNetpbm(fileBytes(path("out.jpg"))).magic, "P6");
    // In a batch the format names the extension.
    ASSERT_EQ(runTool({"convert", "--format=pam", "-o", path("pam").string(), in}).exitCode, 0);
    // The test does not make the pam folder; the tool does, and names the file after the input.
    EXPECT_EQ(readNetpbm(fileBytes(path("pam/rgb24.pam"))).tupleType, "RGB");
    // An unknown format word is refused even though a.png alone would have settled the format.
    EXPECT_EQ(runTool({"convert", "--format", "gif", in, path("a.png").string()}).exitCode, 2);
}

}  // namespace
