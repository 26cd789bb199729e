// Writing a picture as PCX through the tool's library: a picture whose
// rows are kept while its colours are counted is written to the same bytes
// as one read again because they pass the bound kept.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/PictureToPcx.h"
#include "input/InputFile.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> pcxOf(const fs::path& picture, std::size_t keptBytes, unsigned threads) {
    tarnpcx::InputFile input;
    EXPECT_EQ(input.load(picture.string()), "");
    std::FILE* out = std::tmpfile();
    tarnpcx::PictureToPcx settings;
    settings.threads = threads;
    settings.keptBytes = keptBytes;
    settings.colors.background = tarnpcx::Rgb{9, 99, 199};
    const std::vector<tarnpcx::Failure> failures = tarnpcx::writePictureAsPcx(input, out, "out", settings);
    EXPECT_TRUE(failures.empty()) << (failures.empty() ? "" : failures[0].detail);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(std::ftell(out)));
    std::rewind(out);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), out), bytes.size());
    std::fclose(out);
    return bytes;
}

TEST(PictureToPcx, KeptRowsAndRowsReadAgainGiveTheSameBytes) {
    if (!TARNPCX_HAVE_PICTURES) GTEST_SKIP() << "built without libspng and libnetpbm";
    const fs::path folder = fs::temp_directory_path() / ("tarnpcx-kept-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Several bands of 256 KiB each: few colours, more than 256 from row
    // 700 on, and few colours with alpha.
    constexpr uint32_t kWidth = 300, kHeight = 1000;
    struct Case {
        const char* name;
        int depth;
        const char* type;
        uint8_t (*sample)(uint32_t x, uint32_t y, int c);
    };
    const Case cases[] = {
        {"few", 3, "RGB", [](uint32_t x, uint32_t y, int c) { return static_cast<uint8_t>((x / 40 + y / 90 + c) * 37 % 256); }},
        {"many-late", 3, "RGB",
         [](uint32_t x, uint32_t y, int c) { return static_cast<uint8_t>(y < 700 ? (x / 60 + c) * 50 : x + y * c); }},
        {"alpha", 4, "RGB_ALPHA",
         [](uint32_t x, uint32_t y, int c) { return static_cast<uint8_t>(c == 3 ? (x % 7 == 0 ? 0 : 255) : (y / 100) * 20 + c); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path pam = folder / (std::string(c.name) + ".pam");
        std::ofstream file(pam, std::ios::binary);
        file << "P7\nWIDTH " << kWidth << "\nHEIGHT " << kHeight << "\nDEPTH " << c.depth << "\nMAXVAL 255\nTUPLTYPE "
             << c.type << "\nENDHDR\n";
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                for (int s = 0; s < c.depth; ++s) file.put(static_cast<char>(c.sample(x, y, s)));
            }
        }
        file.close();
        const std::vector<uint8_t> kept = pcxOf(pam, std::size_t{64} << 20, 4);
        ASSERT_GT(kept.size(), 128u);
        // Nothing kept; the first band kept, then too many; one thread.
        EXPECT_TRUE(pcxOf(pam, 0, 4) == kept);
        EXPECT_TRUE(pcxOf(pam, 300 * 1024, 4) == kept);
        EXPECT_TRUE(pcxOf(pam, std::size_t{64} << 20, 1) == kept);
    }
    fs::remove_all(folder);
}

}  // namespace
