// How the tool reads what it is given, run as a separate process: info
// and check, damaged and refused files, DCX containers and old versions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "PcxWriter.h"
#include "PngFile.h"
#include "SampleImages.h"
#include "ToolFixture.h"
#include "ToolRun.h"

namespace fs = std::filesystem;

namespace {

using ToolTest = ToolFolderTest;

// Writes a version 3 file with two one-bit planes, converts it and reads the PNG back. Comparing
// both the palette and the sample indexes tells a wrong colour table apart from wrong plane
// decoding, which would look alike if just the final colours were compared.
TEST_F(ToolTest, OldVersionsGetTheBuiltInPalette) {
    // A version without a palette of its own: the PNG has the colours the
    // reader hands out, not the zeros in the header.
    pcxwriter::PcxSpec spec = pcxwriter::makeSpec(1, 2, 9, 2);
    spec.version = 3;
    // Eighteen indexes make two rows of nine. At one bit a pixel the ninth falls in a second byte
    // of its plane line, so the decoder has to step past the first byte and ignore the bits left
    // over there.
    writeFile(path("old.pcx"), pcxwriter::writePcx(spec, {0, 1, 2, 3, 0, 1, 2, 3, 0, 3, 2, 1, 0, 3, 2, 1, 0, 0}));
    ASSERT_EQ(runTool({"convert", path("old.pcx").string(), path("old.png").string()}).exitCode, 0);
    const PngFile png = readPngFile(path("old.png"));
    // Four RGB triples, because two planes of one bit give indexes 0 to 3: black, then blue, green
    // and cyan at half strength (128).
    const std::vector<uint8_t> builtIn{0, 0, 0, 0, 0, 128, 0, 128, 0, 0, 128, 128};
    EXPECT_EQ(png.palette, builtIn);
    EXPECT_EQ(png.samples, (std::vector<uint8_t>{0, 1, 2, 3, 0, 1, 2, 3, 0, 3, 2, 1, 0, 3, 2, 1, 0, 0}));
}

// Runs info once over four samples as JSON and then singly as text. The JSON is searched for
// fragments of text, not parsed, so the order of members and the spacing inside a fragment are
// part of what is checked.
TEST_F(ToolTest, InfoReportsTheReadersAttributes) {
    struct Expected {
        const char* sample;
        const char* fields;
    };
    // Fragments hold neighbouring members exactly as printed. The one for mono ends in a closing
    // brace, so it also requires dpi to be the last member of the object.
    const Expected cases[] = {
        {"mono", R"("width":45,"height":30,"bitsPerSample":1,"samplesPerPixel":1,"photometric":1,)"
                 R"("compression":"ZSOFT PACKBITS","paletteKind":0,"stripByteCount":242,"dpi":[72,72]})"},
        {"packed4", R"("bitsPerSample":8,"samplesPerPixel":1,"photometric":3,)"
                    R"("compression":"ZSOFT PACKBITS","paletteKind":1,"stripByteCount":null,)"},
        // Its lines carry a padding byte, so the strip does not decode straight into rows.
        {"indexed8", R"("bitsPerSample":8,"samplesPerPixel":1,"photometric":3,)"
                     R"("compression":"ZSOFT PACKBITS","paletteKind":1,"stripByteCount":null,)"},
        {"rgb24", R"("bitsPerSample":8,"samplesPerPixel":3,"photometric":2,)"},
    };
    std::vector<std::string> args{"info", "--json"};
    for (const Expected& expected : cases) {
        args.push_back(samplePath(sampleNamed(expected.sample)));
    }
    const ToolResult result = runTool(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = linesOf(result.out);
    // Has to stop the test on failure, since the loop below indexes lines and cases with the same
    // i. It relies on info printing one line per file in the order of the arguments.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find(R"("recognised":true,"opened":true)"), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(cases[i].fields), std::string::npos) << lines[i];
    }

    const ToolResult text = runTool({"info", samplePath(sampleNamed("indexed8"))});
    ASSERT_EQ(text.exitCode, 0);
    for (const char* line : {"  width              45\n", "  samples per pixel  1\n", "  photometric        3 (palette)\n"}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << " in\n" << text.out;
    }
    // A strip byte count that is null in JSON has no row at all in the text form, while mono,
    // which has a count, shows it below.
    EXPECT_EQ(text.out.find("strip byte count"), std::string::npos) << text.out;
    const ToolResult mono = runTool({"info", samplePath(sampleNamed("mono"))});
    ASSERT_EQ(mono.exitCode, 0);
    EXPECT_NE(mono.out.find("  strip byte count   242\n"), std::string::npos) << mono.out;
}

// One damaged input together with the error expected for it. The bytes are held whole, so an entry
// can be written to disk without going back to the sample it was made from.
struct BrokenFile {
    const char* name;
    std::vector<uint8_t> bytes;
    // Compared as the start of the line after the file's name, so a message may stop early, as the
    // shorter of the two about encoding 0 does.
    const char* message;  // what the one error line says after the file's name
};

// Takes the bytes by value, so the caller's sample stays intact and can be reused for the next
// case. It overwrites and does not grow the vector: at plus the number of values must not exceed
// the size.
std::vector<uint8_t> changed(std::vector<uint8_t> bytes, std::size_t at, const std::vector<uint8_t>& values) {
    std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

// Builds the inputs from two good samples, mostly by altering one header field, so that the error
// expected can be traced to that field. The offsets are those of the PCX header: 1 version, 2
// encoding, 3 bits per pixel, 4 to 11 the image window, 65 planes.
std::vector<BrokenFile> brokenFiles() {
    const std::vector<uint8_t> good = sampleNamed("packed4").fileBytes();
    const std::vector<uint8_t> indexed8 = sampleNamed("indexed8").fileBytes();
    std::vector<BrokenFile> files;
    files.push_back({"png-in-disguise.pcx", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},
                     "not a PCX file (first byte 0x89, a PCX file starts with 0x0A)"});
    files.push_back({"empty.pcx", {}, "not a PCX file (0 bytes long)"});
    // Opened despite its version byte only when nothing else is wrong.
    files.push_back({"version4-uncompressed.pcx", changed(good, 1, {4, 0}),
                     "unsupported encoding: the file is uncompressed (encoding 0)"});
    files.push_back({"uncompressed.pcx", changed(good, 2, {0}),
                     "unsupported encoding: the file is uncompressed (encoding 0); this reader takes only "
                     "run-length encoded files (encoding 1)"});
    files.push_back({"encoding32.pcx", changed(good, 2, {32}),
                     "header invalid: encoding 32 is neither 0 (uncompressed) nor 1 (run-length)"});
    // The four-byte DCX mark, one little-endian page offset of 16, and a zero entry that ends the
    // list: 12 bytes in all, so the page would start beyond the end of the file.
    files.push_back({"pages.dcx", {0xB1, 0x68, 0xDE, 0x3A, 0x10, 0, 0, 0, 0, 0, 0, 0},
                     "DCX page directory invalid: page 1 at offset 16 lies outside the file (12 bytes)"});
    files.push_back({"cut-header.pcx", std::vector<uint8_t>(good.begin(), good.begin() + 100),
                     "header invalid: the file ends after 100 bytes, inside the 128-byte header"});
    // Six bytes from offset 4 are three little-endian 16-bit fields: Xmin 20, Ymin 0 and Xmax 5.
    // Ymax keeps the sample's value.
    files.push_back({"backwards.pcx", changed(good, 4, {20, 0, 0, 0, 5, 0}),
                     "header invalid: Xmax 5 is less than Xmin 20"});
    files.push_back({"three-bits.pcx", changed(good, 3, {3}), "unsupported layout: 3 bits x 1 plane"});
    files.push_back({"four-bits-two-planes.pcx", changed(good, 65, {2}), "unsupported layout: 4 bits x 2 planes"});
    // The trailer is 769 bytes, a 0x0C marker and then 256 RGB triples (1 + 768), so size - 769 is
    // the marker's place. The palette bytes after it stay whole.
    files.push_back({"no-trailer.pcx", changed(indexed8, indexed8.size() - 769, {0}),
                     "256-colour palette missing: the byte 769 from the end is 0x00, not 0x0C"});
    // Sets 1 bit per pixel and zeroes offsets 4 to 11. As the window's limits are inclusive, this
    // leaves a valid image of 1 x 1, and the plane count is all there is to refuse.
    files.push_back({"no-planes.pcx", changed(good, 3, {1, 0, 0, 0, 0, 0, 0, 0, 0}), ""});
    // The plane count at offset 65 is too far from offset 3 to share one run of replaced bytes, so
    // it is patched in the entry just added.
    files.back().bytes[65] = 0;
    files.back().message = "unsupported layout: 1 bit x 0 planes holds no pixels to convert";
    return files;
}

// Puts one good file, all the broken ones and a missing one in a single command. The good one must
// still be converted, the exit code must be 1, and the errors must not run together or repeat.
TEST_F(ToolTest, BrokenFilesFailOneLineEachWhileTheRestConvert) {
    std::vector<std::string> args{"convert", "-o", path("out").string(), samplePath(sampleNamed("mono"))};
    const std::vector<BrokenFile> broken = brokenFiles();
    for (const BrokenFile& file : broken) {
        writeFile(path(file.name), file.bytes);
        args.push_back(path(file.name).string());
    }
    args.push_back(path("missing.pcx").string());
    const ToolResult result = runTool(args);
    EXPECT_EQ(result.exitCode, 1);
    const std::vector<std::string> lines = linesOf(result.err);
    for (const BrokenFile& file : broken) {
        // convert reads a PNG as a picture to write as PCX, whatever its name
        // (a build without picture input says so instead): one line naming it.
        const std::string message = std::string(file.name) == "png-in-disguise.pcx" ? "" : file.message;
        const std::string expected = "tarnpcx: " + path(file.name).string() + ": " + message;
        // Counts the lines that begin with the expected text; rfind with position 0 tests the
        // start of the line and nothing further. Exactly one match means an error is neither lost
        // nor reported twice.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.rfind(expected, 0) == 0; }),
                  1)
            << expected << "\nin\n" << result.err;
    }
    EXPECT_NE(result.err.find("tarnpcx: " + path("missing.pcx").string() + ": cannot read: No such file"),
              std::string::npos);
    // With 12 broken files this is 14 lines: one for each of them, one for missing.pcx and the
    // closing count. Any extra warning makes the test fail.
    EXPECT_EQ(lines.size(), broken.size() + 2) << result.err;  // and the count of failures
    // Shows that a failed conversion leaves nothing behind in the output folder, neither an empty
    // PNG nor a temporary file.
    EXPECT_EQ(namesIn(path("out")), std::set<std::string>{"mono.png"});
}

// In JSON mode a file that cannot be opened is reported twice: as a line on the error stream and
// as an object on standard output. A script reading the output thus still gets one object per
// argument.
TEST_F(ToolTest, InfoNamesWhyAFileIsNotRead) {
    writeFile(path("three-bits.pcx"), changed(sampleNamed("packed4").fileBytes(), 3, {3}));
    const ToolResult result = runTool({"info", "--json", path("three-bits.pcx").string(),
                                       samplePath(sampleNamed("mono"))});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "tarnpcx: " + path("three-bits.pcx").string() + ": unsupported layout: 3 bits x 1 plane\n");
    EXPECT_NE(result.out.find(R"("recognised":true,"opened":false,"error":"unsupported layout: 3 bits x 1 plane"})"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(linesOf(result.out).size(), 2u);

    // A device could stream without end: it is not read at all. (Pipes are
    // read into memory: StandardInputAndOutputMakePipelines.)
    const ToolResult device = runTool({"info", "/dev/zero"});
    EXPECT_EQ(device.exitCode, 1);
    const bool windows = std::getenv("TARNPCX_TEST_TOOL_WINDOWS") != nullptr;  // in its own words there
    EXPECT_EQ(device.err, std::string("tarnpcx: /dev/zero: cannot read: ") +
                              (windows ? "a device (such as NUL or CON), not a file\n"
                                       : "not a file but a socket or device, which cannot seek\n"));
}

// Gives the same three files to info as text and as JSON: one with a name that is not valid text,
// one without a colour table and one that does not exist.
TEST_F(ToolTest, InfoBlocksLineUpAndJsonStaysUtf8) {
    // 0xFF occurs nowhere in UTF-8, and 0xC3 opens a two-byte sequence that the dot does not
    // complete. They are two separate errors, which is why two replacement characters are expected
    // below.
    const std::string badName = "bad\xff\xc3.pcx";  // not UTF-8
    writeFile(path(badName), sampleNamed("mono").fileBytes());
    pcxwriter::PcxSpec spec = pcxwriter::makeSpec(8, 3, 4, 2);
    spec.version = 3;  // no colour table of its own
    writeFile(path("old24.pcx"), pcxwriter::writePcx(spec, std::vector<uint8_t>(24, 7)));
    const std::vector<std::string> files{path(badName).string(), path("old24.pcx").string(), path("missing.pcx").string()};

    std::vector<std::string> args{"info"};
    args.insert(args.end(), files.begin(), files.end());
    const ToolResult text = runTool(args);
    // The line breaks at both ends tie each text to a whole line, so the width of the label column
    // is checked along with the value. The missing file gets an error row in the same layout.
    for (const char* line : {"\n  palette kind       1 (built-in 16 colours)\n",
                             "\n  error              cannot read: No such file or directory\n"}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << " in\n" << text.out;
    }

    // Reuses the arguments of the text run, with the option placed after the command word and
    // before the file names.
    args.insert(args.begin() + 1, "--json");
    const ToolResult json = runTool(args);
    EXPECT_EQ(linesOf(json.out).size(), 3u);
    // The doubled backslashes put the six characters of the escape itself in the expected name,
    // not the character it stands for.
    EXPECT_NE(json.out.find("\"file\":\"" + path("bad\\ufffd\\ufffd.pcx").string() + "\""), std::string::npos)
        << json.out;
    // Counts bytes with the top bit set. None may appear, so the output is plain ASCII and cannot
    // carry the damaged bytes through.
    EXPECT_EQ(std::count_if(json.out.begin(), json.out.end(), [](char c) { return (c & 0x80) != 0; }), 0)
        << "the replaced bytes are written as escapes";
    EXPECT_NE(json.out.find(R"("paletteKind":1,)"), std::string::npos) << json.out;  // the tag as it is
}

// A sample's file holding only its first `lines` scan lines, each encoded
// on its own, then `extra` bytes of data; 8-bit files keep their palette.
std::vector<uint8_t> sampleCutAfter(const samples::SampleImage& image, int32_t lines,
                                    const std::vector<uint8_t>& extra = {}) {
    // Lays out the whole picture first and then encodes the leading lines. The caller must keep
    // lines at or below the height, since the loop reads that many lines from the buffer without a
    // check.
    const pcxwriter::PcxSpec& spec = image.spec;
    const std::vector<uint8_t> scanlines = pcxwriter::layoutScanlines(spec, image.pixels);
    // Bytes of one scan line with all its planes and padding, found by dividing the total by the
    // height, which therefore must not be zero.
    const std::size_t lineBytes = scanlines.size() / static_cast<std::size_t>(spec.height);
    std::vector<uint8_t> bytes = pcxwriter::writeHeader(spec);
    for (int32_t y = 0; y < lines; ++y) {
        // Encoding a line alone keeps runs from reaching into the next one. The data then ends
        // exactly on a line boundary, and the count in the error message can be predicted.
        const std::vector<uint8_t> line =
            pcxwriter::encodeRunLength(scanlines.data() + static_cast<std::size_t>(y) * lineBytes, lineBytes);
        bytes.insert(bytes.end(), line.begin(), line.end());
    }
    bytes.insert(bytes.end(), extra.begin(), extra.end());
    // The palette goes after the extra bytes, where a reader looks for it from the end of the
    // file. A decoder that ran on past the image data would take it for pixels.
    if (spec.bitsPerPlane == 8 && spec.planes == 1) {
        bytes.push_back(0x0C);
        bytes.insert(bytes.end(), spec.trailerPalette.begin(), spec.trailerPalette.end());
    }
    return bytes;
}

// Each cut file is converted four ways of interest: refused to a file, refused to standard output,
// and recovered, all with one job and with four. Messages and pixels must not depend on the number
// of threads.
TEST_F(ToolTest, DamagedFilesFailNamingWhereTheirDataEnds) {
    // Noise over many 64 KiB pieces, so that with threads to spare rows are
    // decoded, and then thrown away, before the count reaches the cut.
    samples::SampleImage noise;
    noise.spec = pcxwriter::makeSpec(8, 3, 600, 400);
    noise.pixels.resize(600 * 400 * 3);
    // A fixed seed gives the same noise in every run. Unsigned arithmetic wraps by definition, and
    // the top byte is taken because the low bits of such a generator repeat after a short period.
    uint32_t state = 7;
    for (uint8_t& sample : noise.pixels) {
        state = state * 1103515245u + 12345u;
        sample = static_cast<uint8_t>(state >> 24);
    }
    struct Case {
        const samples::SampleImage& image;
        int32_t lines;              // scan lines left whole
        std::vector<uint8_t> extra;  // a start of the next one
    };
    const Case cases[] = {
        {sampleNamed("rgb24"), 0, {}},           // cut after its header
        {sampleNamed("rgb24"), 15, {}},          // cut in half
        {sampleNamed("indexed8"), 12, {0x05}},   // the palette after the data is not data
        {sampleNamed("planar4"), 29, {0xC9}},    // a run without its value
        {sampleNamed("mono"), 29, {0xC1}},
        {noise, 300, {0x01}},
    };
    for (const Case& c : cases) {
        const samples::SampleImage& image = c.image;
        writeFile(path("cut.pcx"), sampleCutAfter(image, c.lines, c.extra));
        // The part shared by both outcomes. A refusal adds a hint about --recover to it, and a
        // recovery adds where the picture was written.
        const std::string damage = "tarnpcx: " + path("cut.pcx").string() + ": damaged: the image data ends after " +
                                   std::to_string(c.lines) + " of " + std::to_string(image.spec.height) +
                                   " scan lines";
        std::vector<uint8_t> expected = image.pixels;
        // Samples in the lines that survive. For the noise picture that is 720000 / 400 * 300 =
        // 540000; dividing first is exact because the size is a multiple of the height.
        const std::size_t held = expected.size() / static_cast<std::size_t>(image.spec.height) *
                                 static_cast<std::size_t>(c.lines);
        std::fill(expected.begin() + static_cast<std::ptrdiff_t>(held), expected.end(), 0);  // not in the file
        for (const char* jobs : {"1", "4"}) {
            SCOPED_TRACE(image.name + " cut after " + std::to_string(c.lines) + ", -j " + jobs);
            const ToolResult refused =
                runTool({"convert", "-j", jobs, path("cut.pcx").string(), path("cut.png").string()});
            EXPECT_EQ(refused.exitCode, 1);
            EXPECT_EQ(refused.err, damage + " (--recover writes what it holds)\n");
            // The folder holds just the input, so the refused run left neither a PNG nor a
            // temporary file. This needs the recovered PNG to be removed at the end of each round.
            EXPECT_EQ(namesIn(folder_), std::set<std::string>{"cut.pcx"});
            // Standard output, written as the picture is made, gets nothing either.
            const ToolResult unsent = runTool({"convert", "-j", jobs, path("cut.pcx").string(), "-"});
            EXPECT_EQ(unsent.exitCode, 1);
            EXPECT_EQ(unsent.err, refused.err);
            EXPECT_EQ(unsent.out, "");

            const ToolResult recovered =
                runTool({"convert", "-j", jobs, "--recover", path("cut.pcx").string(), path("cut.png").string()});
            // Recovery still exits with 1, so a script can tell a partial picture from a complete
            // one even though a readable PNG was written.
            EXPECT_EQ(recovered.exitCode, 1);
            EXPECT_EQ(recovered.err, damage + "; wrote what it holds to " + path("cut.png").string() + "\n");
            const PngFile png = readPngFile(path("cut.png"));
            ASSERT_TRUE(png.error.empty()) << png.error;
            EXPECT_EQ(png.samples, expected);
            fs::remove(path("cut.png"));
        }
    }
    fs::remove(path("cut.pcx"));

    // A header whose lines cannot hold the width: every row would be black.
    std::vector<uint8_t> noRoom = sampleNamed("packed4").fileBytes();
    // Offsets 66 and 67 are the little-endian bytes per line. The message asks for 23 because 45
    // pixels of 4 bits are 180 bits, or 22.5 bytes, rounded up.
    noRoom[66] = 0;
    noRoom[67] = 0;
    writeFile(path("no-room.pcx"), noRoom);
    const ToolResult result = runTool({"convert", path("no-room.pcx").string(), path("no-room.png").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "tarnpcx: " + path("no-room.pcx").string() +
                              ": header invalid: 0 bytes per line cannot hold 45 pixels of 4 bits (23 needed)"
                              " (--recover writes what it holds)\n");
    EXPECT_FALSE(fs::exists(path("no-room.png")));
}

TEST_F(ToolTest, ImagesBeyondThePixelLimitAreRefusedAtOnce) {
    // Tiny files whose headers claim gigapixels: without the limit and the
    // data check they take minutes and write gigabytes of nothing, so the
    // child may write only a little.
    ToolRunOptions limited;
    // One MiB, far below what the claimed image would take. A regression then fails quickly
    // instead of filling the disk.
    limited.fileSizeLimit = 1 << 20;
    // 65535 x 65535 is 4294836225, which fits in 32 unsigned bits but not in 32 signed ones, so
    // the exact figure in the message also checks the width of the arithmetic.
    pcxwriter::PcxSpec rgb = pcxwriter::makeSpec(8, 3, 65535, 65535);
    std::vector<uint8_t> claim = pcxwriter::writeHeader(rgb);
    // Twenty bytes of 0xFF read as ten pairs of count and value: ten runs of 63, or 630 bytes. A
    // line needs at least 3 x 65535 = 196605, so not even the first is complete.
    claim.insert(claim.end(), 20, 0xC0 | 63);
    writeFile(path("claim.pcx"), claim);
    const ToolResult refused = runTool({"convert", path("claim.pcx").string(), path("claim.png").string()}, limited);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "tarnpcx: " + path("claim.pcx").string() +
                               ": image too large: 65535 x 65535 is 4294836225 pixels, more than the limit of "
                               "1000000000 (--max-pixels sets it)\n");
    // Lifting the limit, the data check still refuses it before any row.
    const ToolResult unlimited =
        runTool({"convert", "--max-pixels", "0", path("claim.pcx").string(), path("claim.png").string()}, limited);
    EXPECT_EQ(unlimited.exitCode, 1);
    EXPECT_NE(unlimited.err.find("damaged: the image data ends after 0 of 65535 scan lines"), std::string::npos)
        << unlimited.err;
    // Checked after both attempts, so neither the limit nor the data check may come after the
    // output file has been created.
    EXPECT_EQ(namesIn(folder_), std::set<std::string>{"claim.pcx"});

    const std::string mono = samplePath(sampleNamed("mono"));  // 45 x 30
    // 45 x 30 is 1350, so a limit equal to the pixel count is accepted and one less is refused:
    // the limit is inclusive.
    EXPECT_EQ(runTool({"convert", "--max-pixels=1350", mono, path("fits.png").string()}).exitCode, 0);
    const ToolResult small = runTool({"convert", "--max-pixels=1349", mono, path("over.png").string()});
    EXPECT_EQ(small.exitCode, 1);
    EXPECT_NE(small.err.find("image too large: 45 x 30 is 1350 pixels, more than the limit of 1349"),
              std::string::npos)
        << small.err;
}

// Two pages of different kinds, as the project's writer makes them.
std::vector<uint8_t> twoPageDcx() {
    // Tests below depend on this order: page 1 is the monochrome sample and page 2 the 24-bit one,
    // so a mix-up of pages shows in the pixels.
    return pcxwriter::writeDcx({sampleNamed("mono").fileBytes(), sampleNamed("rgb24").fileBytes()});
}

// Follows one container through info and convert. Without a page chosen, the output name is a
// pattern that gets a four-digit page number; where the target can take just one picture, the tool
// must ask for a page.
TEST_F(ToolTest, DcxPagesAreListedAndConvertedOneByOne) {
    writeFile(path("fax.dcx"), twoPageDcx());
    const ToolResult info = runTool({"info", "--json", path("fax.dcx").string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const std::vector<std::string> lines = linesOf(info.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(R"("page":1,"pages":2,)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(R"("layout":"1 bit x 1 plane, monochrome")"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(R"("layout":"8 bits x 3 planes, 24-bit RGB")"), std::string::npos) << lines[1];
    const ToolResult text = runTool({"info", path("fax.dcx").string()});
    EXPECT_NE(text.out.find("\n  container          DCX, 2 pages\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(path("fax.dcx").string() + " page 2\n"), std::string::npos) << text.out;

    const ToolResult all = runTool({"convert", path("fax.dcx").string(), path("fax.png").string()});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(linesOf(all.out), (std::vector<std::string>{
                                    path("fax.dcx").string() + " page 1 -> " + path("fax-0001.png").string(),
                                    path("fax.dcx").string() + " page 2 -> " + path("fax-0002.png").string()}));
    expectPngShowsSample(readPngFile(path("fax-0001.png")), sampleNamed("mono"));
    expectPngShowsSample(readPngFile(path("fax-0002.png")), sampleNamed("rgb24"));
    // With a page chosen there is a single picture, so it goes to the name given, without a number
    // added.
    ASSERT_EQ(runTool({"convert", "--page", "2", path("fax.dcx").string(), path("two.png").string()}).exitCode, 0);
    expectPngShowsSample(readPngFile(path("two.png")), sampleNamed("rgb24"));
    // With an output folder the names come from the container's own name, numbered in the same
    // way.
    ASSERT_EQ(runTool({"convert", "-o", path("dir").string(), path("fax.dcx").string()}).exitCode, 0);
    EXPECT_EQ(namesIn(path("dir")), (std::set<std::string>{"fax-0001.png", "fax-0002.png"}));

    EXPECT_EQ(runTool({"convert", "--page", "3", path("fax.dcx").string(), path("3.png").string()}).exitCode, 1);
    const ToolResult toStdout = runTool({"convert", path("fax.dcx").string(), "-"});
    EXPECT_EQ(toStdout.exitCode, 1);
    EXPECT_NE(toStdout.err.find("choose one with --page N"), std::string::npos) << toStdout.err;
    // So does a FIFO or device named as OUT: its pages would be new files
    // beside it (/dev/null-0001 in /dev, as root).
    if (std::getenv("TARNPCX_TEST_TOOL_WINDOWS") == nullptr) {  // NUL is WindowsNamesTest's
        // Nothing reads from this FIFO, and opening one for writing normally waits for a reader.
        // The refusal therefore has to come before the output is opened, or the test would hang.
        ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
        const ToolResult toFifo = runTool({"convert", "--format", "png", path("fax.dcx").string(), path("pipe").string()});
        EXPECT_EQ(toFifo.exitCode, 1);
        EXPECT_EQ(toFifo.err, "tarnpcx: " + path("fax.dcx").string() + ": " + path("pipe").string() +
                                  " is a device or pipe, which takes one picture, and this DCX container holds 2 "
                                  "pages: choose one with --page N\n");
        EXPECT_FALSE(fs::exists(path("pipe-0001"))) << "a page beside the FIFO";
    }
}

// Damages the page directory of a good container in several ways and runs info, check and convert
// on each result. The pages themselves stay whole, except in the file cut to six bytes.
TEST_F(ToolTest, BadDcxDirectoriesAreErrorsNamingThePage) {
    const std::vector<uint8_t> good = twoPageDcx();
    // Overwrites the first entries of a copy and leaves those after them as they were. With {0}
    // the second entry still holds a valid offset, yet the list counts as empty, because the first
    // zero ends it.
    auto withOffsets = [&](std::vector<uint32_t> offsets) {
        std::vector<uint8_t> bytes = good;
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            for (int b = 0; b < 4; ++b) {
                // Entry i starts at 4 + 4 * i, after the four-byte mark, lowest byte first: 4100
                // (0x1004) is stored as 04 10 00 00.
                bytes[4 + 4 * i + static_cast<std::size_t>(b)] = static_cast<uint8_t>(offsets[i] >> (8 * b));
            }
        }
        return bytes;
    };
    // The mark and 1024 slots of four bytes take 4100 bytes, so this is the earliest offset at
    // which a page can start.
    const uint32_t first = 4 + 4 * 1024;
    const auto size = static_cast<uint32_t>(good.size());
    struct Case {
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<Case> cases = {
        {withOffsets({first, size + 10}), "page 2 at offset "},
        {withOffsets({first, first}), "page 2 at offset 4100 repeats page 1"},
        {withOffsets({first + 300, first, 0}), "page 2 at offset 4100 overlaps page 1"},
        {withOffsets({8, first}), "page 1 at offset 8 lies inside the page directory"},
        {withOffsets({0}), "DCX container holds no pages"},
        {std::vector<uint8_t>(good.begin(), good.begin() + 6), "the file ends inside it"},
    };
    cases[0].message = "lies outside the file";
    for (const Case& c : cases) {
        writeFile(path("bad.dcx"), c.bytes);
        for (const char* command : {"info", "check"}) {
            const ToolResult result = runTool({command, path("bad.dcx").string()});
            EXPECT_EQ(result.exitCode, 1) << c.message;
            // The two commands need not report on the same stream, so both are searched together.
            EXPECT_NE((result.err + result.out).find(c.message), std::string::npos) << result.err << result.out;
        }
        EXPECT_EQ(runTool({"convert", path("bad.dcx").string(), path("bad.png").string()}).exitCode, 1);
        // A bad entry for page 2 stops page 1 as well: the directory is checked as a whole before
        // a page is written.
        EXPECT_FALSE(fs::exists(path("bad-0001.png")));
    }
}

// Makes five files that differ in how their data fits the header, and separates problems, which
// give clean false and exit code 1, from mere notes, which leave the file clean.
TEST_F(ToolTest, CheckReportsHowTheDataFitsTheHeader) {
    // 8 x 4, bytes per line 2 for 1 byte of pixels: the padding is the point.
    const std::vector<uint8_t> pixels(32, 1);
    // Eight one-byte pixels in lines of 10 bytes, so offsets 8 and 9 of a line are padding.
    pcxwriter::PcxSpec spec = pcxwriter::makeSpec(8, 1, 8, 4, 10);
    const std::vector<uint8_t> clean = pcxwriter::writePcx(spec, pixels);
    std::vector<uint8_t> lines = pcxwriter::layoutScanlines(spec, pixels);
    lines[9] = 0x55;  // padding of the first line
    const std::vector<uint8_t> padded = pcxwriter::writePcxFromScanlines(spec, lines);
    // Set after the first two files are written, so it affects this one alone. With pixels and
    // padding all zero, the 4 x 10 bytes fit in one run of 40, below the limit of 63: it passes
    // three line ends but counts as 1.
    spec.runsAcrossLines = true;
    const std::vector<uint8_t> across = pcxwriter::writePcx(spec, std::vector<uint8_t>(32, 0));
    std::vector<uint8_t> extra = clean;
    // Inserted just before the 769-byte trailer, so the palette is still found from the end and
    // the three bytes count as surplus image data.
    extra.insert(extra.end() - 769, {1, 2, 3});
    std::vector<uint8_t> cut = sampleNamed("packed4").fileBytes();
    cut.resize(cut.size() / 2);
    writeFile(path("clean.pcx"), clean);
    writeFile(path("padded.pcx"), padded);
    writeFile(path("across.pcx"), across);
    writeFile(path("extra.pcx"), extra);
    writeFile(path("cut.pcx"), cut);

    struct Case {
        const char* name;
        bool clean;
        const char* json;  // members the object holds
    };
    // Surplus data and runs across lines are reported but leave the file clean; padding that is
    // not zero and data that ends early do not.
    const Case cases[] = {
        {"clean.pcx", true, R"("dataEnd":"exact","dataBytes":0,"runsAcrossLines":0,"nonZeroPadding":0,"trailer":)"},
        {"padded.pcx", false, R"("nonZeroPadding":1,)"},
        {"across.pcx", true, R"("runsAcrossLines":1,)"},
        {"extra.pcx", true, R"("dataEnd":"extra","dataBytes":3,)"},
        {"cut.pcx", false, R"("dataEnd":"short",)"},
    };
    for (const Case& c : cases) {
        const ToolResult result = runTool({"check", "--json", path(c.name).string()});
        EXPECT_EQ(result.exitCode, c.clean ? 0 : 1) << c.name << result.out;
        EXPECT_NE(result.out.find(c.json), std::string::npos) << result.out;
        EXPECT_NE(result.out.find(c.clean ? R"("clean":true)" : R"("clean":false)"), std::string::npos);
        EXPECT_EQ(linesOf(result.out).size(), 1u);
    }
    const ToolResult text = runTool({"check", path("cut.pcx").string(), path("across.pcx").string()});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_NE(text.out.find("short: the image data ends after 12 of 30 scan lines"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("(note) 1 run crosses from one scan line into the next (legal here)"), std::string::npos);
    // -q: the problems alone, one line each, naming the file.
    const ToolResult quiet = runTool({"check", "-q", path("clean.pcx").string(), path("padded.pcx").string()});
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.out, path("padded.pcx").string() + ": 1 padding byte beyond the width is not zero\n");
    EXPECT_EQ(runTool({"check", "-q", path("clean.pcx").string()}).out, "");
    // Exit code 2 marks a command line that is not accepted, as distinct from 1 for a file with
    // problems.
    EXPECT_EQ(runTool({"check", "--force", path("clean.pcx").string()}).exitCode, 2);
}

// Unlike convert, check goes on to describe a header that is odd but readable. The version 4 file
// shows this: other commands open it, and check still lists it as a problem.
TEST_F(ToolTest, CheckNamesHeaderFieldsReadersDisagreeAbout) {
    auto changed = [](std::vector<uint8_t> bytes, std::size_t at, std::vector<uint8_t> values) {
        std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return bytes;
    };
    const std::vector<uint8_t> packed4 = sampleNamed("packed4").fileBytes();
    const std::vector<uint8_t> indexed8 = sampleNamed("indexed8").fileBytes();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* problem;
    };
    // The two version 3 files differ in where their colours are: packed4 keeps them in the header
    // and indexed8 in the trailer, and each place has its own message.
    const Case cases[] = {
        {"backwards.pcx", changed(packed4, 4, {20, 0, 0, 0, 5, 0}), "Xmin 20 is above Xmax 5"},
        {"narrow.pcx", changed(packed4, 66, {10, 0}), "bytes per line 10 is short for the width (23 needed)"},
        {"v3-table.pcx", changed(packed4, 1, {3}), "version 3 says there is no palette, but the header holds"},
        {"v3-trailer.pcx", changed(indexed8, 1, {3}), "version 3 says there is no 256-colour palette"},
        {"no-trailer.pcx", changed(indexed8, indexed8.size() - 769, {0}), "no 256-colour palette ends the file"},
        {"v4.pcx", changed(packed4, 1, {4}), "the module does not recognise version 4"},
    };
    for (const Case& c : cases) {
        writeFile(path(c.name), c.bytes);
        const ToolResult result = runTool({"check", "-q", path(c.name).string()});
        EXPECT_EQ(result.exitCode, 1) << c.name;
        // The text must follow the file's name directly, so it has to be the start of a reported
        // line. Other problems may be listed beside it.
        EXPECT_NE(result.out.find(path(c.name).string() + ": " + c.problem), std::string::npos) << result.out;
    }
}

// Compares three sources of colour for one file: its header table, the built-in table asked for by
// option, and the built-in table used when the header's is all zero.
TEST_F(ToolTest, VersionTwoFilesShowTheirHeaderColors) {
    // 2 x 1, 16 colours, version 2, a header table unlike the built-in one.
    pcxwriter::PcxSpec spec = pcxwriter::makeSpec(1, 4, 2, 1);
    spec.version = 2;
    for (std::size_t i = 0; i < 48; ++i) {
        // Counts down from 200 to 153, so all 48 bytes differ and none is zero. Entry 0 is 200,
        // 199, 198, seen below as #c8c7c6 and as [200,199,198].
        spec.headerPalette[i] = static_cast<uint8_t>(200 - i);
    }
    // Uses the first and the last index, so all four planes hold both a clear and a set bit.
    writeFile(path("v2.pcx"), pcxwriter::writePcx(spec, {0, 15}));
    ASSERT_EQ(runTool({"convert", path("v2.pcx").string(), path("header.png").string()}).exitCode, 0);
    EXPECT_EQ(readPngFile(path("header.png")).palette,
              std::vector<uint8_t>(spec.headerPalette.begin(), spec.headerPalette.end()));
    ASSERT_EQ(runTool({"convert", "--palette", "builtin", path("v2.pcx").string(), path("builtin.png").string()})
                  .exitCode,
              0);
    const std::vector<uint8_t> builtIn = readPngFile(path("builtin.png")).palette;
    // Guards the end() - 6 below, which needs at least two entries. The table is also kept for the
    // comparison with the zeroed header at the end.
    ASSERT_EQ(builtIn.size(), 48u);
    EXPECT_EQ(std::vector<uint8_t>(builtIn.end() - 6, builtIn.end()), (std::vector<uint8_t>{255, 255, 0, 255, 255, 255}));

    const ToolResult info = runTool({"info", "--palette", path("v2.pcx").string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("  colours shown      the header's 16 (version 2;"), std::string::npos) << info.out;
    // The reader's own table is listed beside the header's, so the first entry here is black even
    // though the colours shown come from the header.
    EXPECT_NE(info.out.find("  palette            16 entries\n      0   #000000\n"), std::string::npos);
    EXPECT_NE(info.out.find("  header palette     16 entries\n      0   #c8c7c6\n"), std::string::npos);
    const ToolResult json = runTool({"info", "--json", "--palette", path("v2.pcx").string()});
    EXPECT_NE(json.out.find(R"("colours":"header","palette":[[0,0,0],[0,0,128],)"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(R"("headerPalette":[[200,199,198],)"), std::string::npos) << json.out;
    const ToolResult builtinInfo = runTool({"info", "--palette=builtin", path("v2.pcx").string()});
    EXPECT_NE(builtinInfo.out.find("  colours shown      the module's table\n"), std::string::npos) << builtinInfo.out;

    // A zero table, and version 3, keep the built-in colours.
    spec.headerPalette.fill(0);
    // The version is still 2, so the empty table alone must bring back the built-in colours; taken
    // literally, it would turn the whole picture black.
    writeFile(path("zero.pcx"), pcxwriter::writePcx(spec, {0, 15}));
    ASSERT_EQ(runTool({"convert", path("zero.pcx").string(), path("zero.png").string()}).exitCode, 0);
    EXPECT_EQ(readPngFile(path("zero.png")).palette, builtIn);
}

// A version byte outside the known set is forgiven when the rest of the header holds up. The
// pixels are compared with the sample's, to show that the file is decoded in full and not just
// accepted.
TEST_F(ToolTest, FilesDeclinedOnlyForTheirVersionAreOpenedAnyway) {
    std::vector<uint8_t> bytes = sampleNamed("packed4").fileBytes();
    bytes[1] = 4;
    writeFile(path("v4.pcx"), bytes);
    const ToolResult info = runTool({"info", path("v4.pcx").string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("  recognised         no, for its version byte 4 alone; opened anyway\n"),
              std::string::npos)
        << info.out;
    ASSERT_EQ(runTool({"convert", path("v4.pcx").string(), path("v4.png").string()}).exitCode, 0);
    EXPECT_EQ(readPngFile(path("v4.png")).samples, sampleNamed("packed4").pixels);
    // The version byte is still 4 here, so the file now has two faults and the exception for the
    // version alone no longer applies.
    bytes[0] = 0x0B;  // a wrong manufacturer byte is still refused
    writeFile(path("not.pcx"), bytes);
    EXPECT_EQ(runTool({"info", path("not.pcx").string()}).exitCode, 1);
}

}  // namespace
