/*
 * Gives each tool test a scratch folder that is made before it and removed after it, and moves
 * whole files between disk and byte vectors. Test pictures come from the named samples or from
 * repeatable noise, and a finished PNG is checked against the sample it was made from, first its
 * layout and then its pixels.
 */
#include "ToolFixture.h"

#include <png.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

std::vector<uint8_t> fileBytes(const fs::path& path) {
    // A file that cannot be opened reads as an empty vector, so callers see a mismatch rather than
    // an error.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void ToolFolderTest::SetUp() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tarnpcx-tool-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
}

void ToolFolderTest::TearDown() { fs::remove_all(folder_); }

std::vector<uint8_t> noiseBytes(std::size_t count, uint32_t state) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) {
        // A xorshift step: a zero state would stay zero and give only zero bytes, so seeds must be
        // nonzero.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

std::string samplePath(const samples::SampleImage& image) {
    return std::string(TARNPCX_SAMPLES_DIR) + "/" + image.name + ".pcx";
}

const samples::SampleImage& sampleNamed(const std::string& name) {
    for (const samples::SampleImage& image : samples::sampleImages()) {
        if (image.name == name) {
            return image;
        }
    }
    throw std::runtime_error("no sample " + name);
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // A newline ends a line rather than starting one: "a\n\nb\n" gives "a", "" and "b", with
        // no empty line at the end.
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

void expectPngShowsSample(const PngFile& png, const samples::SampleImage& image) {
    ASSERT_TRUE(png.error.empty()) << png.error;
    EXPECT_EQ(png.width, static_cast<uint32_t>(image.spec.width));
    EXPECT_EQ(png.height, static_cast<uint32_t>(image.spec.height));
    const int colors = 1 << (image.spec.bitsPerPlane * image.spec.planes);
    if (image.spec.bitsPerPlane == 8 && image.spec.planes == 3) {
        EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(png.bitDepth, 8);
    } else if (colors == 2) {
        EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_GRAY);
        EXPECT_EQ(png.bitDepth, 1);
    } else {
        EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE);
        // PNG palettes come in 1, 2, 4 or 8 bits, so 8 colours, which need three bits, are
        // expected at depth 4 like 16 colours.
        EXPECT_EQ(png.bitDepth, colors == 256 ? 8 : (colors == 4 ? 2 : 4));
        EXPECT_EQ(png.palette, image.palette);
    }
    EXPECT_EQ(png.samples, image.pixels);
}
