// The tool's peak memory on the paths where it once grew with the picture
// or the input: standard output, standard input, a stream that is not a
// picture at all. The kernel's figure for the child (ru_maxrss) is compared
// with a bound several times what the tool needs; the old ways of holding a
// whole picture or input in memory needed several times the bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "PcxWriter.h"
#include "SyntheticImages.h"
#include "ToolRun.h"

namespace fs = std::filesystem;

namespace {

// What converting at -j 2 takes from file to file, with room to spare:
// about 10 MB for these pictures, 33 MB in an address-sanitizer build
// (whose runtime takes 27 MB alone). Holding a 4000 x 4000 picture's
// output or input took 70 to 120 MB.
constexpr long kBoundKilobytes = 40 * 1024;
constexpr int32_t kSide = 4000;

// Compared a piece at a time: a child's peak memory counts what its parent
// holds at the fork, so this process holds no picture.
bool sameBytes(const fs::path& a, const fs::path& b) {
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    std::vector<char> x(1 << 16), y(1 << 16);
    while (first && second) {
        first.read(x.data(), static_cast<std::streamsize>(x.size()));
        second.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (first.gcount() != second.gcount() || !std::equal(x.begin(), x.begin() + first.gcount(), y.begin())) {
            return false;
        }
    }
    return first.eof() && second.eof();
}

class MemoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/tarnpcx-memory-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // 16 MB of 8-bit and 57 MB of 24-bit data, which hardly compress;
        // made in a child of its own, for the reason of sameBytes.
        const pid_t maker = ::fork();
        ASSERT_GE(maker, 0);
        if (maker == 0) {
            for (const auto kind : {pcxwriter::SyntheticKind::Photo8, pcxwriter::SyntheticKind::Photo24}) {
                const std::vector<uint8_t> bytes = pcxwriter::syntheticPcx(kind, kSide, kSide);
                std::ofstream(picture(kind), std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            }
            // 48 MB of RGB noise, a row at a time, for writing PCX from.
            std::ofstream ppm(path("noise.ppm"), std::ios::binary);
            ppm << "P6\n" << kSide << " " << kSide << "\n255\n";
            std::vector<char> row(3 * static_cast<std::size_t>(kSide));
            uint32_t state = 2463534242u;
            for (int32_t y = 0; y < kSide; ++y) {
                for (char& value : row) {
                    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
                    value = static_cast<char>(state);
                }
                ppm.write(row.data(), static_cast<std::streamsize>(row.size()));
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(maker, &status, 0), maker);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }

    static fs::path picture(pcxwriter::SyntheticKind kind) {
        return folder_ / (std::string(pcxwriter::syntheticKindName(kind)) + ".pcx");
    }
    static fs::path path(const std::string& name) { return folder_ / name; }

    static void expectSmall(const ToolResult& result) {
        EXPECT_LT(result.peakKilobytes, kBoundKilobytes) << "peak " << result.peakKilobytes / 1024 << " MB";
    }

    static fs::path folder_;
};

fs::path MemoryTest::folder_;

TEST_F(MemoryTest, PicturesGoToAPipeAsTheyAreMade) {
    struct Case {
        pcxwriter::SyntheticKind kind;
        const char* format;
        std::size_t outputBytes;  // at least
    };
    const std::vector<Case> cases = {
        {pcxwriter::SyntheticKind::Photo8, "ppm", std::size_t{3} * kSide * kSide},
        {pcxwriter::SyntheticKind::Photo24, "png", std::size_t{2} * kSide * kSide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ToolRunOptions piped;
        piped.outputToPipe = true;
        const ToolResult result =
            runTool({"convert", "-j", "2", "--format", c.format, picture(c.kind).string(), "-"}, piped);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_GE(result.outBytes, c.outputBytes);
        expectSmall(result);
    }
}

TEST_F(MemoryTest, LargeInputFromAPipeIsNotHeldInMemory) {
    ToolRunOptions fed;
    fed.pipeInput = true;
    fed.inputPath = picture(pcxwriter::SyntheticKind::Photo24).string();
    const ToolResult info = runTool({"info", "-"}, fed);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("height             4000"), std::string::npos) << info.out;
    expectSmall(info);

    const ToolResult convert = runTool({"convert", "-j", "2", "-", path("from-pipe.png").string()}, fed);
    ASSERT_EQ(convert.exitCode, 0) << convert.err;
    expectSmall(convert);
    // The same picture as from the file.
    const ToolResult direct = runTool({"convert", "-j", "2", picture(pcxwriter::SyntheticKind::Photo24).string(),
                                       path("from-file.png").string()});
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    EXPECT_TRUE(sameBytes(path("from-pipe.png"), path("from-file.png")));
}

// A picture to write PCX from is kept as a PCX file is: the first megabyte
// in memory, the rest in a temporary file. Against the same picture read
// from its file, which a sanitizer's quarantine of freed bands swells:
// holding the input would add its 48 MB.
TEST_F(MemoryTest, LargePictureFromAPipeIsNotHeldInMemory) {
    if (!TARNPCX_HAVE_PICTURES) GTEST_SKIP() << "the tool was built without libspng-dev and libnetpbm-dev";
    ToolRunOptions fed;
    fed.pipeInput = true;
    fed.inputPath = path("noise.ppm").string();
    const ToolResult piped = runTool({"convert", "-j", "2", "-", path("ppm-from-pipe.pcx").string()}, fed);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    const ToolResult direct =
        runTool({"convert", "-j", "2", path("noise.ppm").string(), path("ppm-from-file.pcx").string()});
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    EXPECT_LT(piped.peakKilobytes, direct.peakKilobytes + 16 * 1024)
        << "pipe " << piped.peakKilobytes / 1024 << " MB, file " << direct.peakKilobytes / 1024 << " MB";
    EXPECT_TRUE(sameBytes(path("ppm-from-pipe.pcx"), path("ppm-from-file.pcx")));
}

TEST_F(MemoryTest, EndlessStreamThatIsNoPictureIsRefusedAtItsStart) {
    ToolRunOptions zeros;
    zeros.pipeInput = true;
    zeros.zerosAfterInput = uint64_t{3} << 30;  // more than any input the tool takes
    const std::string why = "not a PCX file (first byte 0x00, a PCX file starts with 0x0A)";
    const ToolResult info = runTool({"info", "-"}, zeros);
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_EQ(info.err, "tarnpcx: standard input: " + why + "\n");
    expectSmall(info);
    zeros.outputToPipe = true;
    const ToolResult convert = runTool({"convert", "-", "-"}, zeros);
    EXPECT_EQ(convert.exitCode, 1);
    EXPECT_EQ(convert.err, "tarnpcx: standard input: " + why + "\n");
    EXPECT_EQ(convert.outBytes, 0u);
    expectSmall(convert);
}

TEST_F(MemoryTest, RecoveredFileClaimingAHugeSizeGoesToAPipeInBands) {
    // 150 KB claiming 24000 x 24000 monochrome, holding a fifteenth of its
    // lines (as much as --recover fills in): 72 MB of PBM, mostly blank.
    constexpr int32_t kClaimed = 24000;
    constexpr int32_t kHeld = kClaimed / 15;
    const pcxwriter::PcxSpec spec = pcxwriter::makeSpec(1, 1, kClaimed, kClaimed);
    const std::vector<uint8_t> line(static_cast<std::size_t>(kClaimed / 8), 0x5A);
    std::vector<uint8_t> bytes = pcxwriter::writeHeader(spec);
    const std::vector<uint8_t> encoded = pcxwriter::encodeRunLength(line.data(), line.size());
    for (int y = 0; y < kHeld; ++y) {
        bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    }
    ASSERT_LT(bytes.size(), std::size_t{1} << 18);
    std::ofstream(path("claims.pcx"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ToolRunOptions piped;
    piped.outputToPipe = true;
    const ToolResult result =
        runTool({"convert", "-j", "2", "--recover", "--format", "pbm", path("claims.pcx").string(), "-"}, piped);
    ASSERT_EQ(result.exitCode, 1) << result.err;  // the damage is still reported
    EXPECT_NE(result.err.find("ends after 1600 of 24000 scan lines; wrote what it holds"), std::string::npos)
        << result.err;
    EXPECT_GE(result.outBytes, std::size_t{kClaimed / 8} * kClaimed);
    expectSmall(result);
}

}  // namespace
