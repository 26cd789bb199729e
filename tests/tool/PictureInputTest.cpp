// PNG and netpbm pictures as the tool takes them in: from pipes of any
// length, and headers that claim more than their data or any PCX holds,
// which cost no memory and end nothing but their own file.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "ToolFixture.h"
#include "ToolRun.h"

namespace fs = std::filesystem;

namespace {

// Most significant byte first, the order PNG uses for its numbers: 400 is 0x190 and comes out as
// 00 00 01 90.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Appends a PNG chunk: length, type, data, checksum. The length counts the data alone, while the
// CRC covers type and data, so the two are joined in `body` first. `type` must point to at least
// four characters. Empty data still gives a full chunk of 12 bytes.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A PNG whose IDAT is `data` deflated, whatever the header claims: the
// fixture for headers that claim more than their data holds.
std::vector<uint8_t> pngBytes(uint32_t width, uint32_t height, uint8_t colorType, uint8_t depth, bool interlaced,
                              const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header;
    put32(header, width);
    put32(header, height);
    // The header stores depth before colour type, the reverse of this function's parameter order.
    // The two zeros are the compression and filter methods.
    header.insert(header.end(), {depth, colorType, 0, 0, static_cast<uint8_t>(interlaced ? 1 : 0)});
    chunk(out, "IHDR", header);
    // compress() reads `size` as the room available and overwrites it with the bytes used, so the
    // buffer starts at the worst case and is trimmed afterwards. Without the trim the IDAT would
    // carry trailing zeros and the file sizes quoted in error messages would change.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> packed(size);
    compress(packed.data(), &size, data.data(), static_cast<uLong>(data.size()));
    packed.resize(size);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

// A grey PNG of noise, `width` x `height`, each row led by filter 0.
std::vector<uint8_t> noisePng(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rows;
    const std::vector<uint8_t> pixels = noiseBytes(std::size_t{width} * height, 2463534242u);
    for (uint32_t y = 0; y < height; ++y) {
        rows.push_back(0);
        rows.insert(rows.end(), pixels.begin() + std::size_t{y} * width, pixels.begin() + std::size_t{y + 1} * width);
    }
    return pngBytes(width, height, 0, 8, false, rows);
}

// A raw grey PGM with one byte a pixel, so its size follows from the header: 400 x 400 makes 15 +
// 160000 bytes.
std::vector<uint8_t> noisePgm(uint32_t width, uint32_t height) {
    const std::string head = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    const std::vector<uint8_t> pixels = noiseBytes(std::size_t{width} * height, 88172645u);
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
}

class PictureInputTest : public ToolFolderTest {
protected:
    // The base fixture is set up before the skip is considered. Skipping here keeps the test
    // bodies from running at all, the PCX recovery test included.
    void SetUp() override {
        ToolFolderTest::SetUp();
        if (!TARNPCX_HAVE_PICTURES) {
            GTEST_SKIP() << "the tool was built without libspng-dev and libnetpbm-dev, so it reads no pictures";
        }
    }

    // Tells whether the test folder has no entry whose name starts with a dot. It looks at direct
    // entries and does not descend into subfolders.
    bool nothingHidden() const {
        for (const auto& entry : fs::directory_iterator(folder_)) {
            if (entry.path().filename().string()[0] == '.') return false;
        }
        return true;
    }
};

// Converts and packs each picture by file name first, then expects the same bytes when it arrives
// through a pipe or FIFO, so the way in must not affect the result.
TEST_F(PictureInputTest, PicturesFromPipesAndFifosOfAnyLength) {
    struct Input {
        const char* name;
        std::vector<uint8_t> bytes;  // each well past the first 64 KiB a stream is looked at by
    };
    const std::vector<Input> inputs = {{"noise.pgm", noisePgm(400, 400)}, {"noise.png", noisePng(600, 500)}};
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        ASSERT_GT(input.bytes.size(), 150000u);
        writeFile(path(input.name), input.bytes);
        ASSERT_EQ(runTool({"convert", path(input.name).string(), path("file.pcx").string()}).exitCode, 0);
        ASSERT_EQ(runTool({"pack", path("file.dcx").string(), path(input.name).string()}).exitCode, 0);
        ToolRunOptions piped;
        piped.pipeInput = true;
        piped.input = input.bytes;
        const ToolResult fromPipe = runTool({"convert", "-", path("pipe.pcx").string()}, piped);
        EXPECT_EQ(fromPipe.exitCode, 0) << fromPipe.err;
        EXPECT_EQ(fileBytes(path("pipe.pcx")), fileBytes(path("file.pcx")));
        const ToolResult packed = runTool({"pack", path("pipe.dcx").string(), "-"}, piped);
        EXPECT_EQ(packed.exitCode, 0) << packed.err;
        EXPECT_EQ(fileBytes(path("pipe.dcx")), fileBytes(path("file.dcx")));
        // A FIFO, fed by a thread here as a shell feeds <(...).
        ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
        // Opening a FIFO for writing blocks until a reader opens it, so this has to run beside the
        // tool. The join follows the tool's run, since the thread reads `input` by reference.
        std::thread feeder([&] {
            std::ofstream(path("fifo"), std::ios::binary)
                .write(reinterpret_cast<const char*>(input.bytes.data()), static_cast<std::streamsize>(input.bytes.size()));
        });
        const ToolResult fromFifo = runTool({"convert", "--format", "pcx", path("fifo").string(), "-"});
        feeder.join();
        EXPECT_EQ(fromFifo.exitCode, 0) << fromFifo.err;
        EXPECT_EQ(std::vector<uint8_t>(fromFifo.out.begin(), fromFifo.out.end()), fileBytes(path("file.pcx")));
        // mkfifo fails on a name that exists, so the second picture needs the FIFO gone. Removing
        // the outputs also keeps one round from being compared with files of the last.
        for (const char* name : {"fifo", "pipe.pcx", "pipe.dcx", "file.pcx", "file.dcx"}) fs::remove(path(name));
    }
}

TEST_F(PictureInputTest, APictureFoundDamagedWritesNothingToAStream) {
    // Cut short well past the first megabyte of PCX the picture makes: once
    // standard output has it, nothing can take it back.
    const std::vector<uint8_t> png = noisePng(1500, 1500);
    const std::vector<uint8_t> pgm = noisePgm(1500, 1500);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;
    };
    // The PGM is 17 + 2250000 bytes; nine tenths is 2025015, leaving 2024998 pixels. Row 1350
    // would need 2025000, so it is two short and 1349 rows are whole. The PNG is cut inside its
    // compressed data.
    const std::vector<Case> cases = {
        {"PNG", std::vector<uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() * 9 / 10)),
         "damaged PNG"},
        {"PGM", std::vector<uint8_t>(pgm.begin(), pgm.begin() + static_cast<long>(pgm.size() * 9 / 10)),
         "damaged PGM: the data ends after 1349 of 1500 rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRunOptions piped;
        piped.pipeInput = true;
        piped.input = c.bytes;
        piped.pipeOutput = true;
        const ToolResult result = runTool({"convert", "--format", "pcx", "-", "-"}, piped);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_EQ(result.out.size(), 0u);
    }
}

// Headers that claim what their data cannot hold or no PCX can: each fails
// on its own, saying why, before it costs memory, and the batch goes on.
TEST_F(PictureInputTest, HeadersThatClaimTooMuchCostNothing) {
    const std::string plain = "P1\n200000000 1\n1";
    const std::string raw = "P4\n134217727 1\n\x01";
    // Deflate can expand by roughly 1032 to 1, so about 1.2 MB could just hold the 17000 x 17000 x
    // 4 = 1156000000 bytes that huge.png claims. That gets it past the check on too little data
    // and on to the decoding limit of 1024 MiB.
    const std::vector<uint8_t> many = noiseBytes(1200000, 5);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> options;
        const char* says;
    };
    // The 68 bytes are the whole file: 8 of signature, 25 of IHDR, 23 of IDAT and 12 of IEND.
    // limited.png has the same content as rgb.png yet must be refused for its pixel count, so the
    // limit given by option is reported ahead of the shortage of data.
    const std::vector<Case> cases = {
        {"wide.pbm", {plain.begin(), plain.end()}, {}, "too large for PCX: 200000000 x 1 pixels"},
        {"raw.pbm", {raw.begin(), raw.end()}, {}, "too large for PCX: 134217727 x 1 pixels"},
        {"rgb.png", pngBytes(30000, 30000, 2, 8, true, std::vector<uint8_t>(10)), {},
         "damaged PNG: 68 bytes cannot hold an interlaced 30000 x 30000 picture"},
        {"rgba16.png", pngBytes(20000, 20000, 6, 16, true, std::vector<uint8_t>(10)), {},
         "damaged PNG: 68 bytes cannot hold an interlaced 20000 x 20000 picture"},
        {"side.png", pngBytes(65535, 65535, 6, 16, true, std::vector<uint8_t>(10)), {"--max-pixels", "0"},
         "damaged PNG: 68 bytes cannot hold an interlaced 65535 x 65535 picture"},
        {"limited.png", pngBytes(30000, 30000, 2, 8, true, std::vector<uint8_t>(10)), {"--max-pixels", "1000"},
         "image too large: 30000 x 30000"},
        // Enough data to fill it, but more than is decoded at once.
        {"huge.png", pngBytes(17000, 17000, 6, 8, true, many), {},
         "interlaced PNG too large: 17000 x 17000 is decoded whole, 1102 MiB; the tool decodes at most 1024 MiB"},
    };
    writeFile(path("good.pgm"), noisePgm(20, 10));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path(c.name), c.bytes);
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // The good picture comes last, so out/good.pcx appears only if the tool carries on after
        // the failure.
        args.insert(args.end(), {"-o", path("out").string(), path(c.name).string(), path("good.pgm").string()});
        const ToolResult result = runTool(args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("tarnpcx: " + path(c.name).string() + ": " + c.says), std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find("1 of 2 files failed"), std::string::npos) << result.err;
        EXPECT_TRUE(fs::exists(path("out/good.pcx")));
        // 48 MiB, far below the gigabyte or more that the larger PNG headers claim once decoded.
        EXPECT_LT(result.peakKilobytes, 48 * 1024) << "peak " << result.peakKilobytes / 1024 << " MB";
        // Cleared so that the next case's good.pcx must come from its own run.
        fs::remove_all(path("out"));
        fs::remove(path(c.name));
        EXPECT_TRUE(nothingHidden());
    }
}

// A PCX header whose lines are too short for its width: --recover counts
// what it would write for each line, not the header's bytes per line.
TEST_F(PictureInputTest, RecoverCountsTheBytesItWouldWrite) {
    const auto widePcx = [](uint16_t height) {
        std::vector<uint8_t> bytes(128, 0);
        // The window corners and resolutions, stored low byte first from offset 4. Corners are
        // inclusive, so 65534 means 65535 pixels, and height 15000 is stored as 14999, bytes 97
        // 3A.
        const uint16_t fields[] = {0, 0, 65534, static_cast<uint16_t>(height - 1), 72, 72};
        bytes[0] = 10, bytes[1] = 5, bytes[2] = 1, bytes[3] = 8;
        for (std::size_t i = 0; i < 6; ++i) {
            bytes[4 + 2 * i] = static_cast<uint8_t>(fields[i]);
            bytes[5 + 2 * i] = static_cast<uint8_t>(fields[i] >> 8);
        }
        bytes[65] = 1;   // one plane
        bytes[66] = 2;   // 2 bytes a line, for 65535 pixels
        bytes[68] = 1;
        // Each pair is a run of one byte, so 200 bytes decode: 100 lines at the header's 2 bytes a
        // line.
        for (int i = 0; i < 200; ++i) bytes.insert(bytes.end(), {0xC1, 0x05});
        bytes.push_back(0x0C);
        bytes.resize(bytes.size() + 768, 0);
        return bytes;
    };
    // By the header's line length, 15000 lines need just 30000 bytes, but written out at 65535
    // pixels each they need 983025000. The second height brings that to 4294836225, barely under
    // 2^32.
    for (const uint16_t height : {uint16_t{15000}, uint16_t{65535}}) {
        SCOPED_TRACE(height);
        writeFile(path("wide.pcx"), widePcx(height));
        for (const char* output : {"out.pam", "-"}) {
            ToolRunOptions options;
            options.pipeOutput = true;
            const ToolResult result =
                runTool({"convert", "--recover", "--max-pixels", "0", "--format", "pam", path("wide.pcx").string(),
                         output},
                        options);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_NE(result.err.find("too little to recover"), std::string::npos) << result.err;
            EXPECT_EQ(result.out.size(), 0u);
            EXPECT_FALSE(fs::exists(path("out.pam")));
        }
    }
}

}  // namespace
