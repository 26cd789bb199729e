// The tarnpcx tool, run as a separate process on the project's samples and
// on broken files; its PNG output is read back with libpng.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PcxWriter.h"
#include "SyntheticImages.h"
#include "PngFile.h"
#include "SampleImages.h"
#include "SlowPicture.h"
#include "ToolFixture.h"
#include "ToolRun.h"
#include "cli/CommandLine.h"
#include "output/png/BandDeflate.h"

namespace fs = std::filesystem;

namespace {


// Used for the tool's input and also for the lines its standard output is expected to hold, so the
// string must be exactly what the tool is given: it prints the name back as it received it.
std::string samplePath(const samples::SampleImage& image) {
    return std::string(TARNPCX_SAMPLES_DIR) + "/" + image.name + ".pcx";
}

// The reference points into the collection sampleImages() hands out, so it stays good only as long
// as that collection does. An unknown name throws, which fails the test with the name in the
// message instead of going on with some other picture.
const samples::SampleImage& sampleNamed(const std::string& name) {
    for (const samples::SampleImage& image : samples::sampleImages()) {
        if (image.name == name) {
            return image;
        }
    }
    throw std::runtime_error("no sample " + name);
}

// Looks at one level and does not descend into subfolders. Hidden names are included, which is how
// a temporary file left beside an output shows up in the comparisons. The set sorts the names, so
// directory order does not matter; a missing folder throws.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A final newline ends the last line and does not start an empty one: "a\nb\n" and "a\nb" both
// give two lines, "a\n\nb" gives three, and empty text gives none. Tests that count lines depend
// on this.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // When no newline is left, find returns npos, and end - start would be a huge, meaningless
        // count; npos is passed on as it is, meaning the rest of the text.
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The pixels and palette the PNG must hold for a sample, in the form
// readPngFile gives them.
void expectPngShowsSample(const PngFile& png, const samples::SampleImage& image) {
    // An ASSERT in a helper leaves the helper alone, not the test that called it. It stops here
    // because the fields of a PNG that could not be read say nothing worth comparing.
    ASSERT_TRUE(png.error.empty()) << png.error;
    EXPECT_EQ(png.width, static_cast<uint32_t>(image.spec.width));
    EXPECT_EQ(png.height, static_cast<uint32_t>(image.spec.height));
    // The number of colours the layout can index: 1 bit x 1 plane gives 2, 1 x 3 gives 8, 4 x 1
    // gives 16. For 8 x 3 it is 1 << 24, which still fits an int and matches neither 2 nor 256
    // below.
    const int colors = 1 << (image.spec.bitsPerPlane * image.spec.planes);
    if (image.spec.bitsPerPlane == 8 && image.spec.planes == 3) {
        EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(png.bitDepth, 8);
    } else if (colors == 2) {
        // A two-colour sample must come out as plain grey with one bit a pixel, without a palette,
        // so the palette is not compared in this branch.
        EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_GRAY);
        EXPECT_EQ(png.bitDepth, 1);
    } else {
        EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE);
        // PNG allows palette indexes of 1, 2, 4 or 8 bits. So 4 colours take 2 bits and 256 take
        // 8, while both 8 and 16 colours need 4, as there is no 3-bit depth.
        EXPECT_EQ(png.bitDepth, colors == 256 ? 8 : (colors == 4 ? 2 : 4));
        EXPECT_EQ(png.palette, image.palette);
    }
    EXPECT_EQ(png.samples, image.pixels);
}

using ToolTest = ToolFolderTest;

// The other tests compare the tool's output with pixels held by the generator, while the tool
// reads the files on disk. If the two drifted apart those tests would blame the tool, so a stale
// sample file is caught here first, by name.
TEST(Samples, CommittedFilesAreWhatTheGeneratorMakes) {
    for (const samples::SampleImage& image : samples::sampleImages()) {
        EXPECT_EQ(fileBytes(samplePath(image)), image.fileBytes())
            << image.name << ": rerun tarnpcx_make_samples samples";
    }
}

TEST_F(ToolTest, BatchConvertsEverySampleToItsPixels) {
    // With three jobs the files can finish in any order. That makes the comparison of the listing
    // below a test of ordering as well as of names.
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
    // Counting the folder's entries catches what the loop above cannot see: an extra file, such as
    // a temporary one left behind after its picture was finished.
    EXPECT_EQ(namesIn(path("png")).size(), samples::sampleImages().size());
}

TEST_F(ToolTest, ConvertsOneFileToTheNamedOutput) {
    const samples::SampleImage& image = sampleNamed("planar3");
    // The space in the output name checks that the name goes through as one argument and is used
    // as it stands.
    const ToolResult result = runTool({"convert", samplePath(image), path("three planes.png").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    expectPngShowsSample(readPngFile(path("three planes.png")), image);
}

// The shell's own lookup exits with 0 when the program is on the path, so nothing is run and no
// output appears. Without pngcheck the caller still compares pixels.
bool havePngcheck() { return std::system("command -v pngcheck >/dev/null 2>&1") == 0; }

// What pngcheck says of a file: empty when it finds nothing wrong.
std::string pngcheckComplaint(const fs::path& file) {
    // The quotes keep a path with spaces as one shell word. Standard error is joined to standard
    // output because popen hands back only the latter, and the complaint may come on either.
    const std::string command = "pngcheck -q '" + file.string() + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "cannot run pngcheck";
    std::string said;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
    // The exit status is known only once the pipe is closed, so the output is collected first. The
    // status decides: with 0 the result is empty whatever was printed, and a failure without a
    // word still gives a non-empty text, so it cannot pass for success.
    const int status = ::pclose(pipe);
    return status == 0 ? "" : (said.empty() ? "pngcheck failed" : said);
}

// Nine pictures at three levels and two thread counts make 54 conversions. For each picture the
// six outputs must show the same pixels and palette, and at each level the two thread counts must
// give the same bytes.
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
        // Lives outside the level loop, so the first output's palette is what the others are held
        // to. This shows that the outputs agree with one another; it does not compare the colours
        // with the source picture.
        std::vector<uint8_t> palette;
        for (const char* level : {"1", "2", "9"}) {
            // Starts empty again for each level, since different levels may write different bytes.
            // The -j 1 run comes first and fills it, and the -j 4 run is then compared with it.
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
                // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, so a mismatch does not
                // print two vectors of several hundred thousand values; 512 x 1200 alone is 614400
                // samples.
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
    // The skip is raised last, after the pixel checks have run, so it reports only that the file
    // structure was not examined. A failure recorded earlier still counts as a failure.
    if (!checkStructure) GTEST_SKIP() << "pngcheck is not installed (Debian: pngcheck): pixels checked, not the files";
}

// The zlib stream of a PNG's IDAT chunks joined.
std::vector<uint8_t> idatOf(const std::vector<uint8_t>& png) {
    std::vector<uint8_t> stream;
    // Starts past the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data and a
    // 4-byte checksum, so 12 bytes is the smallest that can follow; with fewer left the loop ends.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        // Chunk lengths are big-endian. The bytes 00 00 00 0D give 13, the length of the header
        // chunk, so the walk goes from offset 8 to 8 + 12 + 13 = 33.
        const std::size_t length = static_cast<std::size_t>(png[at]) << 24 | static_cast<std::size_t>(png[at + 1]) << 16 |
                                   static_cast<std::size_t>(png[at + 2]) << 8 | png[at + 3];
        if (std::equal(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8, "IDAT")) {
            // The zlib stream may be split between chunks at any byte, so a single chunk's data
            // need not decompress by itself. Appending the pieces in file order restores the
            // stream, without the length, type and checksum around them.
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
    // Zeroing the structure also leaves the allocator pointers null, which tells zlib to use its
    // own allocation functions; deflateInit2 reads them, so they must be set before that call.
    z_stream z{};
    // 15 is the largest window and makes a zlib stream with its header and checksum, the same
    // wrapping the IDAT data has, so the two sizes can be compared. 9 is the most memory for the
    // match tables.
    if (deflateInit2(&z, level, Z_DEFLATED, 15, 9, strategy) != Z_OK) return 0;
    // The bound is asked for after the initialisation, because it depends on the settings chosen
    // there. A buffer this large lets one deflate call with Z_FINISH complete the stream.
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())));
    // zlib declares its input pointer without const unless built to do otherwise, but deflate only
    // reads through it, so the caller's vector is not changed.
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    const std::size_t size = out.size() - z.avail_out;
    deflateEnd(&z);
    // Zero stands for failure. In the tests it becomes the upper limit a real file size must not
    // exceed, so a failed compression makes the comparison fail instead of passing unnoticed.
    return status == Z_STREAM_END ? size : 0;
}

// The caller must know the unpacked size beforehand. A stream that unpacks to more does not fit
// and gives an empty vector; one that unpacks to less gives a shorter vector. The test's check of
// the row size catches both.
std::vector<uint8_t> inflated(const std::vector<uint8_t>& stream, std::size_t size) {
    std::vector<uint8_t> out(size);
    // Goes in as the room available and comes back as the number of bytes written, which is why
    // the vector is resized to it afterwards.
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
        // Indexed by the level itself, so that size[2] and size[9] read as what they are; the
        // other entries stay zero and are not used.
        std::size_t size[10] = {};
        std::vector<uint8_t> rows;
        // Level 2 is run by its number and stands for the default level in the comparisons below.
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
        // Each row is one filter byte and three bytes a pixel: 600 x (3 x 640 + 1) = 1152600. The
        // check comes before the reference sizes are worked out, because an empty or short result
        // would make them too small to mean anything.
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(height) * (3 * width + 1));
        // Which of the two strategies is smaller depends on the picture, so the limit is the
        // better of both. If either run failed it would give 0, and the expectation below would
        // then fail too.
        const std::size_t smallest = std::min(zlibSize(rows, 9, Z_FILTERED), zlibSize(rows, 9, Z_DEFAULT_STRATEGY));
        EXPECT_LE(static_cast<double>(size[9]), static_cast<double>(smallest) * slack);
        // On grain the engines' Huffman tables differ by hundredths of a
        // percent either way; anything more is level 9 doing worse.
        EXPECT_LE(static_cast<double>(size[9]), static_cast<double>(size[2]) * 1.002);
        // Without ISA-L the default is zlib's own level 2, which trades size
        // for speed as it always has (the README says so).
        if (std::string(tarnpcx::BandDeflater::fastEngine()) == "ISA-L") {
            // Compressed from the very rows the tool filtered, so the difference measured is that
            // of the compression alone and not of another choice of filters.
            const std::size_t level6 = std::min(zlibSize(rows, 6, Z_FILTERED), zlibSize(rows, 6, Z_DEFAULT_STRATEGY));
            EXPECT_LE(static_cast<double>(size[2]), static_cast<double>(level6) * 1.05);
        }
    }
}

TEST_F(ToolTest, OldVersionsGetTheBuiltInPalette) {
    // A version without a palette of its own: the PNG has the colours the
    // reader hands out, not the zeros in the header.
    pcxwriter::PcxSpec spec = pcxwriter::makeSpec(1, 2, 9, 2);
    spec.version = 3;
    writeFile(path("old.pcx"), pcxwriter::writePcx(spec, {0, 1, 2, 3, 0, 1, 2, 3, 0, 3, 2, 1, 0, 3, 2, 1, 0, 0}));
    ASSERT_EQ(runTool({"convert", path("old.pcx").string(), path("old.png").string()}).exitCode, 0);
    const PngFile png = readPngFile(path("old.png"));
    // Black, dark blue, dark green and dark cyan, as red, green and blue bytes. Only four entries
    // are expected, as many as two planes can index, though the built-in table has 16.
    const std::vector<uint8_t> builtIn{0, 0, 0, 0, 0, 128, 0, 128, 0, 0, 128, 128};
    EXPECT_EQ(png.palette, builtIn);
    EXPECT_EQ(png.samples, (std::vector<uint8_t>{0, 1, 2, 3, 0, 1, 2, 3, 0, 3, 2, 1, 0, 3, 2, 1, 0, 0}));
}

// Asks for the same attributes in both forms of output: JSON for four samples in one run, then the
// plain text for one sample without a strip byte count and one with it.
TEST_F(ToolTest, InfoReportsTheReadersAttributes) {
    struct Expected {
        const char* sample;
        // Searched for as one piece of text, so the order of the JSON members and the absence of
        // spaces are checked along with the values. A null has to be written out; it may not
        // simply be missing.
        const char* fields;
    };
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
    // One object to a line, in the order of the arguments, is what lets lines[i] be matched with
    // cases[i] below. A wrong count must stop the test before that index is used.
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
    // What JSON gives as null, the text form leaves out. The mono sample below shows that the line
    // does appear when there is a value.
    EXPECT_EQ(text.out.find("strip byte count"), std::string::npos) << text.out;
    const ToolResult mono = runTool({"info", samplePath(sampleNamed("mono"))});
    ASSERT_EQ(mono.exitCode, 0);
    EXPECT_NE(mono.out.find("  strip byte count   242\n"), std::string::npos) << mono.out;
}

struct BrokenFile {
    const char* name;
    std::vector<uint8_t> bytes;
    // Compared as the start of the text after the name, so it may be shorter than the whole
    // message. An empty string accepts any message, though the line must still name the file.
    const char* message;  // what the one error line says after the file's name
};

// Works on its own copy, so one good file can serve for many cases. It overwrites and does not
// grow the vector: the position plus the number of values must stay within the file.
std::vector<uint8_t> changed(std::vector<uint8_t> bytes, std::size_t at, const std::vector<uint8_t>& values) {
    std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

// Most entries are a good file with a few header bytes changed, so that the message is known to
// come from that change. In the header, byte 1 is the version, 2 the encoding, 3 the bits per
// plane, 4 to 11 the window, 65 the planes, and 66 and 67 the bytes per line.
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
    // Four signature bytes, then a page offset of 0x10 = 16 and a zero that ends the list. The
    // whole file is 12 bytes long, so the first page would begin past its end.
    files.push_back({"pages.dcx", {0xB1, 0x68, 0xDE, 0x3A, 0x10, 0, 0, 0, 0, 0, 0, 0},
                     "DCX page directory invalid: page 1 at offset 16 lies outside the file (12 bytes)"});
    files.push_back({"cut-header.pcx", std::vector<uint8_t>(good.begin(), good.begin() + 100),
                     "header invalid: the file ends after 100 bytes, inside the 128-byte header"});
    // Six bytes from offset 4 set three little-endian fields: Xmin 20, Ymin 0 and Xmax 5. The
    // width, Xmax - Xmin + 1, would come out negative.
    files.push_back({"backwards.pcx", changed(good, 4, {20, 0, 0, 0, 5, 0}),
                     "header invalid: Xmax 5 is less than Xmin 20"});
    files.push_back({"three-bits.pcx", changed(good, 3, {3}), "unsupported layout: 3 bits x 1 plane"});
    files.push_back({"four-bits-two-planes.pcx", changed(good, 65, {2}), "unsupported layout: 4 bits x 2 planes"});
    // The 256-colour palette takes the last 769 bytes: a marker of 0x0C and 256 x 3 colour bytes.
    // Clearing the marker alone leaves the colours there but no longer announced.
    files.push_back({"no-trailer.pcx", changed(indexed8, indexed8.size() - 769, {0}),
                     "256-colour palette missing: the byte 769 from the end is 0x00, not 0x0C"});
    // Nine bytes from offset 3 set one bit per plane and a window of all zeros, which is a picture
    // of 1 x 1. Nothing but the number of planes is then left to complain about.
    files.push_back({"no-planes.pcx", changed(good, 3, {1, 0, 0, 0, 0, 0, 0, 0, 0}), ""});
    // The plane count lies far from the bytes just changed, so it is set in a second step on the
    // entry already in the list.
    files.back().bytes[65] = 0;
    files.back().message = "unsupported layout: 1 bit x 0 planes holds no pixels to convert";
    return files;
}

TEST_F(ToolTest, BrokenFilesFailOneLineEachWhileTheRestConvert) {
    // One good sample goes first and a file that does not exist goes last, with the broken ones
    // between them. The run has to get past each failure, and the good picture must still be
    // written.
    std::vector<std::string> args{"convert", "-o", path("out").string(), samplePath(sampleNamed("mono"))};
    const std::vector<BrokenFile> broken = brokenFiles();
    for (const BrokenFile& file : broken) {
        writeFile(path(file.name), file.bytes);
        args.push_back(path(file.name).string());
    }
    args.push_back(path("missing.pcx").string());
    const ToolResult result = runTool(args);
    // One failure is enough for exit status 1, even though a picture was converted.
    EXPECT_EQ(result.exitCode, 1);
    const std::vector<std::string> lines = linesOf(result.err);
    for (const BrokenFile& file : broken) {
        // convert reads a PNG as a picture to write as PCX, whatever its name
        // (a build without picture input says so instead): one line naming it.
        const std::string message = std::string(file.name) == "png-in-disguise.pcx" ? "" : file.message;
        const std::string expected = "tarnpcx: " + path(file.name).string() + ": " + message;
        // Searching backwards from position 0 can match only at the start of a line, so this
        // counts the lines that begin with the expected text. Exactly one rules out both silence
        // and a second complaint about the same file.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.rfind(expected, 0) == 0; }),
                  1)
            << expected << "\nin\n" << result.err;
    }
    EXPECT_NE(result.err.find("tarnpcx: " + path("missing.pcx").string() + ": cannot read: No such file"),
              std::string::npos);
    // Twelve broken files, the missing one and the closing count make 14 lines. A stray extra
    // message from anywhere would raise the number.
    EXPECT_EQ(lines.size(), broken.size() + 2) << result.err;  // and the count of failures
    // The good picture is the only entry: no empty, partial or temporary file may remain for an
    // input that failed.
    EXPECT_EQ(namesIn(path("out")), std::set<std::string>{"mono.png"});
}

TEST_F(ToolTest, InfoNamesWhyAFileIsNotRead) {
    writeFile(path("three-bits.pcx"), changed(sampleNamed("packed4").fileBytes(), 3, {3}));
    // The broken file is named first, so the two lines of JSON show that info goes on to the next
    // file. The failure is reported twice, as an object on standard output and as a message on
    // standard error.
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
    // The same tests can run against a Windows build of the tool, chosen by this environment
    // variable, and there the device is refused in other words.
    const bool windows = std::getenv("TARNPCX_TEST_TOOL_WINDOWS") != nullptr;  // in its own words there
    EXPECT_EQ(device.err, std::string("tarnpcx: /dev/zero: cannot read: ") +
                              (windows ? "a device (such as NUL or CON), not a file\n"
                                       : "not a file but a socket or device, which cannot seek\n"));
}

TEST_F(ToolTest, InfoBlocksLineUpAndJsonStaysUtf8) {
    // 0xFF cannot occur in UTF-8, and 0xC3 announces a second byte which the dot after it is not.
    // Each of the two is therefore replaced by itself, giving two replacement characters in the
    // JSON below.
    const std::string badName = "bad\xff\xc3.pcx";  // not UTF-8
    writeFile(path(badName), sampleNamed("mono").fileBytes());
    // Four by two pixels in three planes take 24 sample values, the length of the vector given to
    // the writer.
    pcxwriter::PcxSpec spec = pcxwriter::makeSpec(8, 3, 4, 2);
    spec.version = 3;  // no colour table of its own
    writeFile(path("old24.pcx"), pcxwriter::writePcx(spec, std::vector<uint8_t>(24, 7)));
    const std::vector<std::string> files{path(badName).string(), path("old24.pcx").string(), path("missing.pcx").string()};

    std::vector<std::string> args{"info"};
    args.insert(args.end(), files.begin(), files.end());
    const ToolResult text = runTool(args);
    // The newline at the front ties each text to the start of a line, and the spaces inside fix
    // the column its value starts in, so all blocks, including the one for a failed file, keep the
    // same layout.
    for (const char* line : {"\n  palette kind       1 (built-in 16 colours)\n",
                             "\n  error              cannot read: No such file or directory\n"}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << " in\n" << text.out;
    }

    // Goes in just after the command word. The rest of the list is the same as for the text run,
    // so both outputs describe the same three files.
    args.insert(args.begin() + 1, "--json");
    const ToolResult json = runTool(args);
    EXPECT_EQ(linesOf(json.out).size(), 3u);
    // Here path() only puts the test folder in front of the escaped spelling; no file of that name
    // exists. The doubled backslashes stand for the single one the JSON contains.
    EXPECT_NE(json.out.find("\"file\":\"" + path("bad\\ufffd\\ufffd.pcx").string() + "\""), std::string::npos)
        << json.out;
    // A byte of 0x80 or more has its top bit set. With none in the whole output it is plain ASCII,
    // and so valid UTF-8 too, whatever bytes the file names held.
    EXPECT_EQ(std::count_if(json.out.begin(), json.out.end(), [](char c) { return (c & 0x80) != 0; }), 0)
        << "the replaced bytes are written as escapes";
    EXPECT_NE(json.out.find(R"("paletteKind":1,)"), std::string::npos) << json.out;  // the tag as it is
}

TEST_F(ToolTest, JobsAreCappedByTheOpenFilesLimit) {
    // 200 jobs over 40 files would hold more files open at once than the 32 the child is allowed.
    // The run succeeds only if the tool lowers the number of jobs to suit the limit instead of
    // failing on open.
    std::vector<std::string> args{"convert", "-j", "200", "-o", path("out").string()};
    for (int i = 0; i < 40; ++i) {
        const fs::path copy = path("copy" + std::to_string(i) + ".pcx");
        fs::copy_file(samplePath(sampleNamed("planar2")), copy);
        args.push_back(copy.string());
    }
    ToolRunOptions few;
    few.openFilesLimit = 32;
    const ToolResult result = runTool(args, few);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(namesIn(path("out")).size(), 40u);
}

TEST_F(ToolTest, ExistingOutputIsReplacedOnlyWithForce) {
    const samples::SampleImage& image = sampleNamed("rgb24");
    writeFile(path("rgb24.png"), {'m', 'i', 'n', 'e'});
    // The same existing file is reached in two ways, by its own name and as the output made for a
    // folder. Both must refuse, leaving its four bytes as they were.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"convert", samplePath(image), path("rgb24.png").string()},
          std::vector<std::string>{"convert", "-o", folder_.string(), samplePath(image)}}) {
        const ToolResult refused = runTool(args);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find(path("rgb24.png").string() + ": it exists (use --force to replace it)"),
                  std::string::npos)
            << refused.err;
        EXPECT_EQ(fileBytes(path("rgb24.png")), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
    }
    const ToolResult forced = runTool({"convert", "--force", samplePath(image), path("rgb24.png").string()});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    expectPngShowsSample(readPngFile(path("rgb24.png")), image);
    // Checked after the refusals and the replacement, so that a temporary file left by any of
    // these runs would be seen.
    EXPECT_EQ(namesIn(folder_), std::set<std::string>{"rgb24.png"});
}

TEST_F(ToolTest, ReplacingKeepsTheFilesModeAndOwner) {
    const std::string in = samplePath(sampleNamed("mono"));
    // The read-only mode is included because putting a new file in the place of an old one needs
    // write permission for the folder, not for the old file. Writing into the old file would fail
    // for an ordinary user.
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0444}}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        writeFile(path("private.png"), {'o', 'l', 'd'});
        ASSERT_EQ(::chmod(path("private.png").c_str(), mode), 0);
        // Only root may give a file to another user. Under any other account the owner and group
        // checks below still run, but on a file that is the user's own.
        if (::geteuid() == 0) {  // only then can the file be someone else's
            ASSERT_EQ(::chown(path("private.png").c_str(), 4321, 4322), 0);
        }
        struct stat before {};
        ASSERT_EQ(::stat(path("private.png").c_str(), &before), 0);
        const ToolResult result = runTool({"convert", "--force", in, path("private.png").string()});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        struct stat after {};
        ASSERT_EQ(::stat(path("private.png").c_str(), &after), 0);
        // A new inode number shows that another file took over the name. This is what makes the
        // mode and owner checks below worth doing: a file rewritten in place would keep both by
        // itself.
        EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not rewritten
        // st_mode also holds the file type, which the mask removes. What is left is the permission
        // bits together with set-user-ID, set-group-ID and the sticky bit.
        EXPECT_EQ(after.st_mode & 07777, mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
    }
}

TEST_F(ToolTest, NamesUpToTheLimitAreWrittenAndReplaced) {
    const samples::SampleImage& image = sampleNamed("mono");
    // 255 bytes is the longest name common Linux file systems take. A temporary name made by
    // adding to the output's name would be too long there, and 250 bytes leaves room for just five
    // more.
    for (const std::size_t length : {std::size_t{250}, std::size_t{255}}) {
        const std::string name = std::string(length - 4, 'n') + ".png";
        // --quiet stands in where --force is not wanted, so both rounds have the same form. The
        // order matters: the first round makes the file that the second has to replace.
        for (const char* force : {"--quiet", "--force"}) {  // new, then replacing it
            const ToolResult result = runTool({"convert", force, samplePath(image), path(name).string()});
            EXPECT_EQ(result.exitCode, 0) << length << " " << force << ": " << result.err;
            expectPngShowsSample(readPngFile(path(name)), image);
            EXPECT_EQ(namesIn(folder_), std::set<std::string>{name});
        }
        // The next length must begin with an empty folder, because the check above expects one
        // single name in it.
        fs::remove(path(name));
    }
}

TEST_F(ToolTest, SpecialOutputsAreWrittenThroughNeverReplaced) {
    const samples::SampleImage& image = sampleNamed("planar4");
    const std::string in = samplePath(image);
    const std::vector<uint8_t> pngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A FIFO gets the PNG, with or without --force, and stays a FIFO.
    ASSERT_EQ(::mkfifo(path("pipe.png").c_str(), 0600), 0);
    for (const char* force : {"--quiet", "--force"}) {
        // Our own write end keeps the read from ending before the tool has
        // written, and from hanging if the tool never opens the FIFO.
        const int keepOpen = ::open(path("pipe.png").c_str(), O_RDWR);
        // Opening a FIFO for reading alone waits until some writer has it open. The descriptor
        // just opened for both reading and writing counts as one, so this call returns at once; in
        // the opposite order it would block.
        const int readEnd = ::open(path("pipe.png").c_str(), O_RDONLY);
        ASSERT_GE(keepOpen, 0);
        ASSERT_GE(readEnd, 0);
        std::vector<uint8_t> received;
        // A pipe holds a limited amount. If nobody emptied it while the tool runs, the tool would
        // stop in the middle of a write and runTool would wait for it, so the reading is done on a
        // thread of its own.
        std::thread reader([&] {
            uint8_t chunk[4096];
            ssize_t got;
            // Read gives 0 only when the pipe is empty and nobody has it open for writing. Until
            // the test closes its own write end, the thread therefore waits here.
            while ((got = ::read(readEnd, chunk, sizeof chunk)) > 0) {
                received.insert(received.end(), chunk, chunk + got);
            }
        });
        const ToolResult result = runTool({"convert", force, in, path("pipe.png").string()});
        ::close(keepOpen);
        // The join has to come after the write end is closed: before that the thread cannot see
        // the end of the data, and the join would wait for ever. The received bytes may be used
        // only after it, as the thread fills them.
        reader.join();
        ::close(readEnd);
        EXPECT_EQ(result.exitCode, 0) << force << ": " << result.err;
        EXPECT_TRUE(fs::is_fifo(path("pipe.png")));
        writeFile(path("received.png"), received);
        expectPngShowsSample(readPngFile(path("received.png")), image);
    }
    fs::remove(path("pipe.png"));

    // A link to a character device writes into the device; the link stays.
    fs::create_symlink("/dev/null", path("null.png"));
    const ToolResult toNull = runTool({"convert", "-f", in, path("null.png").string()});
    EXPECT_EQ(toNull.exitCode, 0) << toNull.err;
    // Moving a finished file over this name would have turned the link into a regular file. That
    // it is still a link shows the data went through it.
    EXPECT_TRUE(fs::is_symlink(path("null.png")));
    // Run as root, the test could really replace the device with a file, so the device itself is
    // looked at as well as the link.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // A device named without an extension gets PNG, as standard output does.
    const ToolResult plainNull = runTool({"convert", in, "/dev/null"});
    EXPECT_EQ(plainNull.exitCode, 0) << plainNull.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // A link to a file: the file is replaced only with --force, the link stays.
    writeFile(path("target.png"), {'o', 'l', 'd'});
    // The target is relative and is looked up from the folder of the link, not from the tool's
    // working directory.
    fs::create_symlink("target.png", path("link.png"));
    const ToolResult refused = runTool({"convert", in, path("link.png").string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("it exists (use --force to replace it)"), std::string::npos) << refused.err;
    const ToolResult forced = runTool({"convert", "--force", in, path("link.png").string()});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_TRUE(fs::is_symlink(path("link.png")));
    // The new picture is read under the target's own name: the data had to land in the file the
    // link leads to, not in a new file beside it.
    expectPngShowsSample(readPngFile(path("target.png")), image);

    // A link to nothing is refused for what it is, --force or not, and left as it is.
    fs::create_symlink("missing/nothing.png", path("dangling.png"));
    for (const char* force : {"--quiet", "--force"}) {
        const ToolResult dangling = runTool({"convert", force, in, path("dangling.png").string()});
        EXPECT_EQ(dangling.exitCode, 1) << force;
        EXPECT_NE(dangling.err.find("cannot write " + path("dangling.png").string() +
                                    ": it is a symbolic link to nothing (No such file or directory)"),
                  std::string::npos)
            << force << ": " << dangling.err;
        EXPECT_TRUE(fs::is_symlink(path("dangling.png")));
    }

    // Standard output by a name that links to a pipe, which no path names.
    ToolRunOptions piped;
    // Inside the child both names then lead to its end of a pipe. Following the link gives no path
    // in the file system that could be opened or replaced, so the tool has to recognise its own
    // standard output.
    piped.pipeOutput = true;
    for (const char* name : {"/dev/stdout", "/dev/fd/1"}) {
        const ToolResult result = runTool({"convert", in, name}, piped);
        EXPECT_EQ(result.exitCode, 0) << name << ": " << result.err;
        writeFile(path("received.png"), std::vector<uint8_t>(result.out.begin(), result.out.end()));
        expectPngShowsSample(readPngFile(path("received.png")), image);
    }
    // The full list of what the test made itself, with the FIFO already removed. A temporary file
    // made for any of the special outputs would be one name too many.
    EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"null.png", "target.png", "link.png", "dangling.png",
                                                       "received.png"}));
}

TEST_F(ToolTest, FailedWritesLeaveNoPartialOutput) {
    // Big enough that its PNG passes the file size limit; the small one fits.
    pcxwriter::PcxSpec spec = pcxwriter::makeSpec(8, 3, 300, 200);
    writeFile(path("noise.pcx"), pcxwriter::writePcx(spec, noiseBytes(3 * 300 * 200, 2463534242u)));
    ToolRunOptions limited;
    limited.fileSizeLimit = 20000;
    const ToolResult result = runTool({"convert", "-o", path("out").string(), path("noise.pcx").string(),
                                       samplePath(sampleNamed("mono"))},
                                      limited);
    EXPECT_EQ(result.exitCode, 1);
    // This is the system's text for a write beyond the file size limit. A process sees that error
    // only when the signal sent along with it, SIGXFSZ, does not end it, so the message also shows
    // that the tool outlived the signal and could clean up.
    EXPECT_NE(result.err.find("noise.pcx: cannot write " + path("out/noise.png").string() + ": File too large"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(namesIn(path("out")), std::set<std::string>{"mono.png"});

    // A picture of many bands that fails midway, while workers write it.
    const pcxwriter::PcxSpec bigLayout = pcxwriter::makeSpec(8, 3, 1000, 1000);
    writeFile(path("big.pcx"), pcxwriter::writePcx(bigLayout, noiseBytes(3 * 1000 * 1000, 2463534242u)));
    // The picture is 1000 x 1000 x 3 = 3000000 bytes as PPM, which is not compressed, so about a
    // third is written before the limit stops it.
    limited.fileSizeLimit = 1000000;
    const ToolResult big = runTool({"convert", path("big.pcx").string(), path("out/big.ppm").string()}, limited);
    EXPECT_EQ(big.exitCode, 1);
    EXPECT_NE(big.err.find("cannot write " + path("out/big.ppm").string() + ": File too large"), std::string::npos)
        << big.err;
    EXPECT_EQ(namesIn(path("out")), std::set<std::string>{"mono.png"});

    // Not even --force puts a file in place of a folder.
    fs::create_directory(path("out/taken.png"));
    const ToolResult blocked = runTool({"convert", "-f", samplePath(sampleNamed("mono")), path("out/taken.png").string()});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_NE(blocked.err.find("cannot write " + path("out/taken.png").string() + ": it is a folder"),
              std::string::npos)
        << blocked.err;
    EXPECT_EQ(namesIn(path("out")), (std::set<std::string>{"mono.png", "taken.png"}));
    // The folder must still be there and still be empty: nothing may be put into it in place of
    // replacing it.
    EXPECT_TRUE(fs::is_empty(path("out/taken.png")));
}

// A sample's file holding only its first `lines` scan lines, each encoded
// on its own, then `extra` bytes of data; 8-bit files keep their palette.
std::vector<uint8_t> sampleCutAfter(const samples::SampleImage& image, int32_t lines,
                                    const std::vector<uint8_t>& extra = {}) {
    const pcxwriter::PcxSpec& spec = image.spec;
    const std::vector<uint8_t> scanlines = pcxwriter::layoutScanlines(spec, image.pixels);
    // The length of a whole scan line with all its planes and any padding, found from the total,
    // so it holds for each layout the samples use.
    const std::size_t lineBytes = scanlines.size() / static_cast<std::size_t>(spec.height);
    std::vector<uint8_t> bytes = pcxwriter::writeHeader(spec);
    for (int32_t y = 0; y < lines; ++y) {
        // Encoding a line by itself stops a run from reaching into the next one. The data then
        // ends exactly after the wanted number of lines, and the tests can predict the count in
        // the error message.
        const std::vector<uint8_t> line =
            pcxwriter::encodeRunLength(scanlines.data() + static_cast<std::size_t>(y) * lineBytes, lineBytes);
        bytes.insert(bytes.end(), line.begin(), line.end());
    }
    bytes.insert(bytes.end(), extra.begin(), extra.end());
    // Only 8-bit files with one plane carry their colours at the end, after the marker 0x0C.
    // Keeping them makes a cut file whose data is followed by a valid palette, which must not be
    // taken for more scan lines.
    if (spec.bitsPerPlane == 8 && spec.planes == 1) {
        bytes.push_back(0x0C);
        bytes.insert(bytes.end(), spec.trailerPalette.begin(), spec.trailerPalette.end());
    }
    return bytes;
}

TEST_F(ToolTest, DamagedFilesFailNamingWhereTheirDataEnds) {
    // Noise over many 64 KiB pieces, so that with threads to spare rows are
    // decoded, and then thrown away, before the count reaches the cut.
    samples::SampleImage noise;
    noise.spec = pcxwriter::makeSpec(8, 3, 600, 400);
    noise.pixels.resize(600 * 400 * 3);
    uint32_t state = 7;
    for (uint8_t& sample : noise.pixels) {
        // A fixed starting value makes the same noise on every run. The top byte is taken because
        // the low bits of such a generator repeat after short periods; the unsigned arithmetic
        // wraps around as intended.
        state = state * 1103515245u + 12345u;
        sample = static_cast<uint8_t>(state >> 24);
    }
    struct Case {
        // A reference, so the cases do not copy the pictures. The noise picture is declared before
        // the table and outlives it.
        const samples::SampleImage& image;
        int32_t lines;              // scan lines left whole
        std::vector<uint8_t> extra;  // a start of the next one
    };
    // The extra bytes start a line without finishing it, so they must not raise the count. 0xC9
    // and 0xC1 announce runs of 9 and 1 whose value is missing, while 0x05 and 0x01 are single
    // bytes.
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
        const std::string damage = "tarnpcx: " + path("cut.pcx").string() + ": damaged: the image data ends after " +
                                   std::to_string(c.lines) + " of " + std::to_string(image.spec.height) +
                                   " scan lines";
        std::vector<uint8_t> expected = image.pixels;
        // Samples in a row times the rows kept. For the 45 x 30 rgb24 sample cut after 15 lines
        // that is 4050 / 30 x 15 = 2025 values; the rest must be zero in the recovered picture.
        const std::size_t held = expected.size() / static_cast<std::size_t>(image.spec.height) *
                                 static_cast<std::size_t>(c.lines);
        std::fill(expected.begin() + static_cast<std::ptrdiff_t>(held), expected.end(), 0);  // not in the file
        for (const char* jobs : {"1", "4"}) {
            SCOPED_TRACE(image.name + " cut after " + std::to_string(c.lines) + ", -j " + jobs);
            const ToolResult refused =
                runTool({"convert", "-j", jobs, path("cut.pcx").string(), path("cut.png").string()});
            EXPECT_EQ(refused.exitCode, 1);
            EXPECT_EQ(refused.err, damage + " (--recover writes what it holds)\n");
            // Also shows that no output and no temporary file was made for the refused picture.
            EXPECT_EQ(namesIn(folder_), std::set<std::string>{"cut.pcx"});
            // Standard output, written as the picture is made, gets nothing either.
            const ToolResult unsent = runTool({"convert", "-j", jobs, path("cut.pcx").string(), "-"});
            EXPECT_EQ(unsent.exitCode, 1);
            EXPECT_EQ(unsent.err, refused.err);
            EXPECT_EQ(unsent.out, "");

            const ToolResult recovered =
                runTool({"convert", "-j", jobs, "--recover", path("cut.pcx").string(), path("cut.png").string()});
            EXPECT_EQ(recovered.exitCode, 1);
            EXPECT_EQ(recovered.err, damage + "; wrote what it holds to " + path("cut.png").string() + "\n");
            const PngFile png = readPngFile(path("cut.png"));
            ASSERT_TRUE(png.error.empty()) << png.error;
            EXPECT_EQ(png.samples, expected);
            // Without this the next round would find a second name in the folder, and its
            // conversions would be refused because the output exists.
            fs::remove(path("cut.png"));
        }
    }
    fs::remove(path("cut.pcx"));

    // A header whose lines cannot hold the width: every row would be black.
    std::vector<uint8_t> noRoom = sampleNamed("packed4").fileBytes();
    // Bytes 66 and 67 are the bytes per line, little-endian. At zero a line holds nothing, while
    // 45 pixels of 4 bits are 180 bits, which take 23 bytes.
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
    limited.fileSizeLimit = 1 << 20;
    pcxwriter::PcxSpec rgb = pcxwriter::makeSpec(8, 3, 65535, 65535);
    std::vector<uint8_t> claim = pcxwriter::writeHeader(rgb);
    // Twenty bytes of 0xFF are ten pairs, each a run of 63 bytes of value 0xFF: 630 bytes in all.
    // One line of this picture needs at least 3 x 65535 = 196605, so not a single line is
    // complete.
    claim.insert(claim.end(), 20, 0xC0 | 63);
    writeFile(path("claim.pcx"), claim);
    const ToolResult refused = runTool({"convert", path("claim.pcx").string(), path("claim.png").string()}, limited);
    EXPECT_EQ(refused.exitCode, 1);
    // 65535 x 65535 = 4294836225 does not fit a signed 32-bit number, so the message also checks
    // that the product is worked out in a wider or unsigned type.
    EXPECT_EQ(refused.err, "tarnpcx: " + path("claim.pcx").string() +
                               ": image too large: 65535 x 65535 is 4294836225 pixels, more than the limit of "
                               "1000000000 (--max-pixels sets it)\n");
    // Lifting the limit, the data check still refuses it before any row.
    const ToolResult unlimited =
        runTool({"convert", "--max-pixels", "0", path("claim.pcx").string(), path("claim.png").string()}, limited);
    EXPECT_EQ(unlimited.exitCode, 1);
    EXPECT_NE(unlimited.err.find("damaged: the image data ends after 0 of 65535 scan lines"), std::string::npos)
        << unlimited.err;
    EXPECT_EQ(namesIn(folder_), std::set<std::string>{"claim.pcx"});

    const std::string mono = samplePath(sampleNamed("mono"));  // 45 x 30
    // 45 x 30 is exactly 1350, so the limit is inclusive: 1350 pixels pass with a limit of 1350
    // and are refused with 1349. The two runs also cover the form of the option with an equals
    // sign.
    EXPECT_EQ(runTool({"convert", "--max-pixels=1350", mono, path("fits.png").string()}).exitCode, 0);
    const ToolResult small = runTool({"convert", "--max-pixels=1349", mono, path("over.png").string()});
    EXPECT_EQ(small.exitCode, 1);
    EXPECT_NE(small.err.find("image too large: 45 x 30 is 1350 pixels, more than the limit of 1349"),
              std::string::npos)
        << small.err;
}

// A large monochrome file written line by line, so the test itself stays
// small; `line` is each decoded scan line.
void writeTallMonochrome(const fs::path& file, int32_t size, const std::vector<uint8_t>& line, int32_t height = 0) {
    // A height of 0 asks for a square picture. The line handed in must be as long as one scan line
    // of that width, for instance 2500 bytes for 20000 pixels at one bit each.
    height = height == 0 ? size : height;
    const pcxwriter::PcxSpec spec = pcxwriter::makeSpec(1, 1, size, height);
    // Since all lines are the same, one is encoded and its bytes are written again for each row.
    // The file grows with the height while the memory used here does not.
    const std::vector<uint8_t> encodedLine = pcxwriter::encodeRunLength(line.data(), line.size());
    std::ofstream out(file, std::ios::binary);
    const std::vector<uint8_t> header = pcxwriter::writeHeader(spec);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    for (int32_t y = 0; y < height; ++y) {
        out.write(reinterpret_cast<const char*>(encodedLine.data()), static_cast<std::streamsize>(encodedLine.size()));
    }
}

// Big enough that a conversion is still running when signals come; a
// quarter of the height takes a quarter of the time.
void writeSlowMonochrome(const fs::path& file, int32_t height = 20000) {
    std::vector<uint8_t> line(2500);
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Gives neighbouring bytes little in common: 10 gives 3700 + 3 = 3703, of which the low
        // byte is 119. Few runs form, so the rows keep both the decoder and the compressor busy.
        line[i] = static_cast<uint8_t>((i * i * 37 + i / 3) & 0xFF);
    }
    writeTallMonochrome(file, 20000, line, height);
}

TEST_F(ToolTest, InterruptedConversionLeavesNoPartialOutput) {
    writeSlowRgb(path("big.pcx"));
    // The folder must exist before the tool starts, because the condition below asks whether it is
    // empty, and that throws for a folder that is not there.
    fs::create_directory(path("out"));
    // A second signal comes while the first is being handled.
    const std::vector<std::vector<int>> signalSets = {
        {SIGINT}, {SIGTERM}, {SIGHUP}, {SIGINT, SIGINT}, {SIGINT, SIGTERM}, {SIGTERM, SIGHUP}, {SIGINT, SIGINT, SIGINT},
        // Limits and timers, and a real-time signal; all end a process by default.
        {SIGXCPU}, {SIGXFSZ}, {SIGVTALRM}, {SIGPROF}, {SIGRTMIN + 1},
        // Signals a thread brings on itself, here sent from outside: their
        // handler cannot wait for the workers. (SIGSEGV and SIGBUS take the
        // same path, but a sanitizer reports them as crashes, exiting 1.)
        {SIGABRT}, {SIGSYS}, {SIGTRAP},
    };
    for (const std::vector<int>& signals : signalSets) {
        SCOPED_TRACE(testing::PrintToString(signals));
        ToolRunOptions interrupt;
        interrupt.interruptWhen = [&] { return !fs::is_empty(path("out")); };  // the temporary file is there
        interrupt.interruptSignals = signals;
        const ToolResult result = runTool({"convert", path("big.pcx").string(), path("out/big.png").string()}, interrupt);
        // The process must really die of one of the signals sent, not exit with a code of its own,
        // so that whoever started it can tell it was interrupted. With several sent, any of them
        // may be the one it ends by.
        EXPECT_NE(std::find(signals.begin(), signals.end(), result.signal), signals.end())
            << result.exitCode << " " << result.err;
        EXPECT_TRUE(fs::is_empty(path("out"))) << testing::PrintToString(namesIn(path("out")));
        // The folder is made afresh, so a file left by one round cannot trigger the next signal
        // before the tool has begun to write.
        fs::remove_all(path("out"));
        fs::create_directory(path("out"));
    }
}

TEST_F(ToolTest, SignalsIgnoredAtStartStayIgnored) {
    writeSlowRgb(path("big.pcx"));
    fs::create_directory(path("out"));
    ToolRunOptions nohup;
    // As under nohup: the child starts with SIGHUP ignored. A tool that installed its handler
    // without looking at that would be ended by the signal sent below; here it has to finish the
    // picture.
    nohup.ignoredSignals = {SIGHUP};
    nohup.interruptWhen = [&] { return !fs::is_empty(path("out")); };
    nohup.interruptSignals = {SIGHUP};
    const ToolResult result = runTool({"convert", path("big.pcx").string(), path("out/big.png").string()}, nohup);
    EXPECT_EQ(result.exitCode, 0) << result.signal << " " << result.err;
    EXPECT_EQ(namesIn(path("out")), std::set<std::string>{"big.png"});
}

TEST_F(ToolTest, CpuTimeLimitLeavesNoPartialOutput) {
    // Few values at random: the slowest data for the deepest level. About
    // ten seconds of CPU time on a fast machine, so that the one-second limit
    // falls well before the output is finished on any machine.
    std::vector<uint8_t> pixels = noiseBytes(3 * 2000 * 15000, 2463534242u);
    for (uint8_t& value : pixels) {
        value &= 3;
    }
    writeFile(path("slow.pcx"), pcxwriter::writePcx(pcxwriter::makeSpec(8, 3, 2000, 15000), pixels));
    ToolRunOptions limited;
    limited.cpuSecondsLimit = 1;
    const ToolResult result =
        runTool({"convert", "--level", "9", path("slow.pcx").string(), path("slow.png").string()}, limited);
    // The system sends this signal when the CPU time limit is reached. Ending by it, with nothing
    // but the input in the folder, shows that the temporary file was removed on the way out.
    EXPECT_EQ(result.signal, SIGXCPU) << result.exitCode << " " << result.err;
    EXPECT_EQ(namesIn(folder_), std::set<std::string>{"slow.pcx"});
}

TEST_F(ToolTest, BrokenPipeOnStandardOutputLeavesNoPartialOutput) {
    // As in `tarnpcx convert -o out *.pcx | head -1`: the first file's line
    // meets a closed pipe while the big ones are being written.
    writeSlowMonochrome(path("first.pcx"), 5000);
    writeSlowMonochrome(path("big1.pcx"));
    // Hard links give the batch more large inputs without writing their data again. Their
    // different names make different outputs.
    fs::create_hard_link(path("big1.pcx"), path("big2.pcx"));
    fs::create_hard_link(path("big1.pcx"), path("big3.pcx"));
    ToolRunOptions closed;
    closed.outputToClosedPipe = true;
    const ToolResult result = runTool({"convert", "-j", "4", "-o", path("out").string(), path("first.pcx").string(),
                                       path("big1.pcx").string(), path("big2.pcx").string(), path("big3.pcx").string()},
                                      closed);
    // Ending by the signal, without a message, is how a command in a pipeline is expected to stop
    // once its reader has gone.
    EXPECT_EQ(result.signal, SIGPIPE) << result.exitCode << " " << result.err;
    EXPECT_EQ(result.err, "");
    // Pictures completed before the end may stay, so the folder need not be empty. A leading dot
    // is what marks a file as unfinished here.
    for (const std::string& name : namesIn(path("out"))) {
        EXPECT_NE(name[0], '.') << "unfinished output left: " << name;
    }
}

TEST(ToolCommandLine, WriteErrorsOnStandardOutputAreReported) {
    const std::string mono = samplePath(sampleNamed("mono"));
    // mkdtemp writes the chosen letters over the six X's, so this must be an array of its own and
    // not a pointer to a literal. This test does not use the fixture, so it makes and removes its
    // own folder.
    char folder[] = "/tmp/tarnpcx-full-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::vector<std::vector<std::string>> cases = {
        {"info", mono},
        {"info", "--json", mono},
        {"--help"},
        {"--version"},
        {"convert", "-o", folder, mono},
    };
    ToolRunOptions full;
    // Opening this device works, but each write to it fails as if the disk were full. With
    // buffered output the error may come no sooner than the final flush, so a tool that did not
    // check that would exit with 0.
    full.outputPath = "/dev/full";
    for (const std::vector<std::string>& args : cases) {
        const ToolResult result = runTool(args, full);
        EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(args);
        EXPECT_EQ(result.err, "tarnpcx: cannot write to standard output: No space left on device\n")
            << testing::PrintToString(args);
    }
    fs::remove_all(folder);
}

TEST_F(ToolTest, HugeImageConvertsInMemoryOfAFewRows) {
    // 30000 x 30000 monochrome: 112 MB of decoded rows, a few MB on disk.
    std::vector<uint8_t> line(3750);
    for (std::size_t i = 0; i < line.size(); ++i) {
        line[i] = i % 7 == 0 ? 0x0F : 0xFF;
    }
    writeTallMonochrome(path("huge.pcx"), 30000, line);
    const ToolResult result = runTool({"convert", path("huge.pcx").string(), path("huge.png").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // 3750 x 30000 / 1024 is about 109863 KB for the decoded picture. Staying under half of it,
    // about 54900 KB, rules out holding the picture whole while leaving ample room for the program
    // and its libraries.
    const long decodedKilobytes = static_cast<long>(line.size()) * 30000 / 1024;
    EXPECT_LT(result.peakKilobytes, decodedKilobytes / 2) << "peak " << result.peakKilobytes << " KB";
    EXPECT_GT(fs::file_size(path("huge.png")), 0u);
}

TEST_F(ToolTest, ProgressBarOnlyOnATerminal) {
    std::vector<std::string> args{"convert", "-q", "-o", path("png").string()};
    for (const samples::SampleImage& image : samples::sampleImages()) {
        args.push_back(samplePath(image));
    }
    ToolRunOptions onTerminal;
    onTerminal.errorsToTerminal = true;
    const ToolResult result = runTool(args, onTerminal);
    EXPECT_EQ(result.exitCode, 0);
    // Eight is the number of samples passed in. The text shows that the bar reached its end, and
    // that -q silences the list of files but not the bar.
    EXPECT_NE(result.err.find("] 8/8 files"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");  // -q
}

TEST_F(ToolTest, PicturesAreNotWrittenToATerminal) {
    ToolRunOptions onTerminal;
    onTerminal.outputToTerminal = true;
    for (const char* output : {"-", "/dev/stdout"}) {
        const ToolResult result = runTool({"convert", samplePath(sampleNamed("mono")), output}, onTerminal);
        EXPECT_EQ(result.exitCode, 1) << output;
        // The same refusal must come from pack, which takes its output first and its pages after
        // it, so the two errors are compared directly.
        EXPECT_EQ(runTool({"pack", output, samplePath(sampleNamed("mono"))}, onTerminal).err, result.err) << output;
        EXPECT_EQ(result.err, "tarnpcx: not writing a picture to a terminal: redirect standard output or name an "
                              "output file\n")
            << output;
        EXPECT_EQ(result.out, "") << output;
    }
}

TEST_F(ToolTest, FindsTheModuleFromOptionOrEnvironment) {
    const std::string sample = samplePath(sampleNamed("mono"));
    // The module is a separate file the tool loads when it runs. It is named first by the option
    // and then by the environment variable, and either way must be enough.
    EXPECT_EQ(runTool({"info", "--module", TARNPCX_MODULE_PATH, sample}).exitCode, 0);
    ToolRunOptions environment;
    environment.environment = {{"TARNPCX_MODULE", TARNPCX_MODULE_PATH}};
    EXPECT_EQ(runTool({"info", sample}, environment).exitCode, 0);

    const ToolResult missing = runTool({"info", "--module", path("nothing.so").string(), sample});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "tarnpcx: module " + path("nothing.so").string() + " (from --module) does not exist\n");
    // The sample exists, so this gets past the check for a missing file and reaches the loader,
    // which must fail with another message.
    environment.environment = {{"TARNPCX_MODULE", sample}};  // not a loadable module
    const ToolResult notModule = runTool({"info", sample}, environment);
    EXPECT_EQ(notModule.exitCode, 1);
    EXPECT_NE(notModule.err.find("cannot load module " + sample), std::string::npos) << notModule.err;
}

TEST(ToolCommandLine, UsageErrorsExitWithTwo) {
    struct Case {
        std::vector<std::string> args;
        // Null where the exit status and the closing hint are enough; otherwise the first line
        // must match in full, not just begin with this text.
        const char* message;  // the first line, when the case is about what it says
    };
    // None of these rows needs its files to exist. The mistake has to be found from the arguments
    // alone, before a file is opened, or a missing input would lead to status 1 instead of 2.
    const std::vector<Case> cases = {
        {{}, nullptr},
        {{"paint", "a.pcx"}, nullptr},
        {{"info"}, nullptr},
        {{"convert", "a.pcx"}, nullptr},
        {{"pack", "out.dcx"}, "pack takes OUT.dcx and one or more pages"},
        {{"convert", "--pcx-kind", "16bit", "a.png", "a.pcx"},
         "option --pcx-kind takes mono, planes, planes3, packed, 8bit or 24bit, not '16bit'"},
        {{"convert", "--palette", "standard", "--pcx-kind", "24bit", "a.png", "a.pcx"},
         "--pcx-kind 24bit has no palette to map onto"},
        {{"info", "--palette", "standard", "a.pcx"},
         "option --palette standard does nothing for info: it serves PNG/netpbm to PCX or pictures written as PCX pages"},
        {{"convert", "--background", "nope", "a.png", "a.pcx"}, nullptr},
        {{"pack", "--page", "2", "out.dcx", "a.pcx"}, "option --page belongs to convert, not pack"},
        // OUT forgotten, or named as a picture: nothing is overwritten.
        {{"pack", "--force", "pic.PNG", "page.pbm"},
         "output 'pic.PNG': pack writes a DCX container, whose name ends in .dcx"},
        {{"pack", "out.pcx", "a.pcx"}, "output 'out.pcx': pack writes a DCX container, whose name ends in .dcx"},
        {{"pack", "dcx", "a.pcx"}, "output 'dcx': pack writes a DCX container, whose name ends in .dcx"},
        {{"convert", "a.pcx", "b.png", "c.png"}, nullptr},
        {{"convert", "-o"}, "option -o needs a value"},
        {{"convert", "-o", "", "a.pcx"}, "option -o needs a folder name, not an empty one"},
        {{"convert", "--output-dir=", "a.pcx"}, "option --output-dir needs a folder name, not an empty one"},
        {{"convert", "a.pcx", ""}, "the output file name is empty"},
        {{"convert", "-j", "0", "-o", "out", "a.pcx"}, nullptr},
        {{"convert", "-j", "many", "-o", "out", "a.pcx"}, nullptr},
        {{"convert", "--level", "0", "a.pcx", "a.png"}, "option --level needs a whole number from 1 to 9, not '0'"},
        {{"convert", "--level=fast", "a.pcx", "a.png"}, nullptr},
        {{"info", "--level", "2", "a.pcx"}, "option --level belongs to convert, not info"},
        {{"convert", "--json", "a.pcx", "a.png"}, "option --json belongs to info or check, not convert"},
        {{"info", "--force", "a.pcx"}, "option --force belongs to convert or pack, not info"},
        {{"info", "-qf", "a.pcx"}, "option -q belongs to convert, check or pack, not info"},
        {{"info", "--colour", "a.pcx"}, "unknown option '--colour'"},
        {{"convert", "-fx", "a.pcx", "a.png"}, "unknown option '-x'"},
        {{"convert", "--force=yes", "a.pcx", "a.png"}, "option --force takes no value"},
    };
    for (const Case& c : cases) {
        const ToolResult result = runTool(c.args);
        EXPECT_EQ(result.exitCode, 2) << testing::PrintToString(c.args);
        EXPECT_EQ(result.out, "");
        const std::vector<std::string> lines = linesOf(result.err);
        // One line for the mistake and one pointing to the help. The count is asserted because
        // both lines are read by index below.
        ASSERT_EQ(lines.size(), 2u) << result.err;
        if (c.message != nullptr) {
            EXPECT_EQ(lines[0], std::string("tarnpcx: ") + c.message);
        }
        EXPECT_EQ(lines[1], "Try 'tarnpcx --help'.");
    }
}

TEST_F(ToolTest, ShortOptionsBundleAndTakeAttachedValues) {
    const samples::SampleImage& image = sampleNamed("mono");
    fs::create_directory(path("out"));
    writeFile(path("out/mono.png"), {'o', 'l', 'd'});
    // In the bundle f and q stand alone, and j takes the rest, 2, as its value. The folder is
    // attached straight to -o. The existing file would have caused a refusal if f had been lost in
    // the bundle.
    const ToolResult result = runTool({"convert", "-fqj2", "-o" + path("out").string(), samplePath(image)});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");  // -q
    expectPngShowsSample(readPngFile(path("out/mono.png")), image);  // -f
    // Options may also follow the files.
    const ToolResult late = runTool({"convert", samplePath(image), "-o", path("late").string(), "-q"});
    ASSERT_EQ(late.exitCode, 0) << late.err;
    EXPECT_EQ(late.out, "");
    EXPECT_TRUE(fs::exists(path("late/mono.png")));
}

TEST(ToolCommandLine, HelpAndVersion) {
    for (const char* flag : {"--help", "-h"}) {
        const ToolResult help = runTool({flag});
        EXPECT_EQ(help.exitCode, 0);
        // With a start position of 0, rfind can match only at the very beginning, so this checks
        // how the help starts and leaves the rest open to change.
        EXPECT_EQ(help.out.rfind("Usage:\n  tarnpcx info [--json] [--palette [auto|builtin]] FILE...\n", 0), 0u) << help.out;
    }
    const ToolResult version = runTool({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("tarnpcx ", 0), 0u);
    EXPECT_EQ(linesOf(version.out).size(), 1u);
}

}  // namespace

// A netpbm file as written: its magic number, the PAM header lines or the
// size and maxval, and the pixel bytes after the header.
struct NetpbmFile {
    std::string magic;
    // The depth and the tuple type are filled in from a PAM header only and keep 0 and an empty
    // string for the other kinds. For a P4 file, which does not state a maximum, the maximum value
    // is set to 1.
    uint32_t width = 0, height = 0, depth = 0, maxval = 0;
    std::string tupleType;
    std::vector<uint8_t> pixels;
};

NetpbmFile readNetpbm(const std::vector<uint8_t>& bytes) {
    NetpbmFile file;
    std::string text(bytes.begin(), bytes.end());
    std::size_t at = 0;
    // Skips white space, takes everything up to the next white space and leaves the position on
    // that character. At the end of the text it returns an empty string, which also ends the PAM
    // loop if ENDHDR is missing.
    auto token = [&]() {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        const std::size_t start = at;
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        return text.substr(start, at - start);
    };
    file.magic = token();
    if (file.magic == "P7") {
        for (std::string key = token(); !key.empty() && key != "ENDHDR"; key = token()) {
            const std::string value = token();
            if (key == "WIDTH") file.width = static_cast<uint32_t>(std::stoul(value));
            if (key == "HEIGHT") file.height = static_cast<uint32_t>(std::stoul(value));
            if (key == "DEPTH") file.depth = static_cast<uint32_t>(std::stoul(value));
            if (key == "MAXVAL") file.maxval = static_cast<uint32_t>(std::stoul(value));
            if (key == "TUPLTYPE") file.tupleType = value;
        }
    } else {
        file.width = static_cast<uint32_t>(std::stoul(token()));
        file.height = static_cast<uint32_t>(std::stoul(token()));
        // A P4 header ends after the size, so reading a third number there would take pixel bytes
        // for text.
        file.maxval = file.magic == "P4" ? 1 : static_cast<uint32_t>(std::stoul(token()));
    }
    // Exactly one white-space byte separates header and pixels, and a pixel byte may look like
    // white space too, so no more than one is skipped. In "P6\n45 30\n255\n" the position stops at
    // 12 and the pixels begin at 13.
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
            const uint8_t bit = image.pixels[i] != 0 ? 255 : 0;
            rgb.insert(rgb.end(), {bit, bit, bit});
        } else {
            // Palette entries are three bytes long, so index 5 begins at byte 15. The palette must
            // hold an entry for each index the pixels use.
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
        // This string decides the whole case: when empty, the test expects exit status 1 and no
        // file, and the tuple type is not looked at.
        const char* magic;      // empty: refused
        const char* tupleType;  // PAM only
    };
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
        ASSERT_EQ(file.width, 45u);
        ASSERT_EQ(file.height, 30u);
        const std::vector<uint8_t> rgb = sampleRgb(image);
        std::vector<uint8_t> shown;  // back to RGB triples
        for (std::size_t i = 0; i < 45u * 30u; ++i) {
            const std::size_t x = i % 45, y = i / 45;
            uint8_t grey = 0;
            if (file.magic == "P4") {
                // A row of 45 one-bit pixels is padded to 6 bytes, with the leftmost pixel in the
                // top bit. Pixel 10 is in byte 1 and is brought down by a shift of 7 - 2 = 5.
                grey = ((file.pixels[y * 6 + x / 8] >> (7 - x % 8)) & 1) != 0 ? 0 : 255;  // 1 is black
            } else if (file.magic == "P5" || (file.magic == "P7" && file.depth == 1)) {
                // Scales to 0 to 255 whichever maximum the file states: with 1 the factor is 255,
                // with 255 it is 1. Here, unlike in P4, a larger value is lighter.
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
    // 701 = 87 x 8 + 5, so a one-bit row takes 88 bytes and uses five bits of the last one.
    constexpr int32_t kWidth = 701, kHeight = 900;
    for (const Case& c : {Case{"indexed", 8, 1}, Case{"mono", 1, 1}, Case{"rgb", 8, 3}}) {
        SCOPED_TRACE(c.name);
        pcxwriter::PcxSpec layout = pcxwriter::makeSpec(c.bits, c.planes, kWidth, kHeight);
        const std::size_t pixels = std::size_t{kWidth} * kHeight;
        std::vector<uint8_t> samples = noiseBytes(c.planes == 3 ? 3 * pixels : pixels, 2463534242u);
        std::vector<uint8_t> expected;
        // Another starting value than that of the pixels, so colours and indexes do not follow the
        // same sequence. Only the 8-bit picture with one plane uses this table.
        const std::vector<uint8_t> colors = noiseBytes(768, 88675123u);
        std::copy(colors.begin(), colors.end(), layout.trailerPalette.begin());
        for (std::size_t i = 0; i < pixels; ++i) {
            if (c.planes == 3) {
                expected.insert(expected.end(), samples.begin() + 3 * i, samples.begin() + 3 * i + 3);
            } else if (c.bits == 1) {
                // Changes the vector that is later given to the writer, so the file and the
                // expected colours come from the same bit. The PCX must therefore be written after
                // this loop.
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
        // Standard output has no extension to choose a format by, so it is named here; the result
        // must equal the file byte for byte, header included.
        const ToolResult piped = runTool({"convert", "--format", "ppm", in.string(), "-"});
        ASSERT_EQ(piped.exitCode, 0) << piped.err;

        const std::vector<uint8_t> bytes = fileBytes(path("threaded.ppm"));
        const NetpbmFile file = readNetpbm(bytes);
        EXPECT_EQ(file.magic, "P6");
        ASSERT_EQ(file.width, static_cast<uint32_t>(kWidth));
        ASSERT_EQ(file.height, static_cast<uint32_t>(kHeight));
        EXPECT_TRUE(file.pixels == expected);
        EXPECT_TRUE(fileBytes(path("alone.ppm")) == bytes);
        EXPECT_TRUE(std::vector<uint8_t>(piped.out.begin(), piped.out.end()) == bytes);
        fs::remove(path("threaded.ppm"));
        fs::remove(path("alone.ppm"));
    }
}

TEST_F(ToolTest, FormatOptionOverridesAndUnknownExtensionsAreRefused) {
    const std::string in = samplePath(sampleNamed("rgb24"));
    const ToolResult jpg = runTool({"convert", in, path("out.jpg").string()});
    // A name that gives no format is a mistake in the command, so the status is 2, as for a wrong
    // option, and not the 1 of a conversion that failed.
    EXPECT_EQ(jpg.exitCode, 2);
    EXPECT_NE(jpg.err.find("names no format"), std::string::npos) << jpg.err;
    EXPECT_FALSE(fs::exists(path("out.jpg")));
    ASSERT_EQ(runTool({"convert", "--format", "ppm", in, path("out.jpg").string()}).exitCode, 0);
    // The option wins over the extension: the file is called .jpg but holds a PPM, just as was
    // asked.
    EXPECT_EQ(readNetpbm(fileBytes(path("out.jpg"))).magic, "P6");
    // In a batch the format names the extension.
    ASSERT_EQ(runTool({"convert", "--format=pam", "-o", path("pam").string(), in}).exitCode, 0);
    EXPECT_EQ(readNetpbm(fileBytes(path("pam/rgb24.pam"))).tupleType, "RGB");
    EXPECT_EQ(runTool({"convert", "--format", "gif", in, path("a.png").string()}).exitCode, 2);
}

TEST_F(ToolTest, PngKeepsTheHeadersResolution) {
    struct Case {
        int32_t hDpi, vDpi;
        // Dots per inch divided by 0.0254 and rounded to the nearest whole number: 300 gives
        // 11811.02 and so 11811, 72 gives 2834.65 and so 2835, and 204 gives 8031.5 less a little
        // and so 8031.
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
        // -f is needed from the second case on, because the same output name is used again in each
        // round.
        ASSERT_EQ(runTool({"convert", "-f", path("dpi.pcx").string(), path("dpi.png").string()}).exitCode, 0);
        const PngFile png = readPngFile(path("dpi.png"));
        EXPECT_EQ(png.pixelsPerMetreX, c.x) << c.hDpi;
        EXPECT_EQ(png.pixelsPerMetreY, c.y) << c.vDpi;
    }
}

TEST_F(ToolTest, StandardInputAndOutputMakePipelines) {
    const samples::SampleImage& image = sampleNamed("planar3");
    ToolRunOptions piped;
    piped.pipeInput = true;
    piped.input = image.fileBytes();
    // A pipe cannot seek: the tool reads it into memory first.
    const ToolResult info = runTool({"info", "-"}, piped);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // The text begins with a readable name in place of the dash, and the file type is recognised
    // though the data came through a pipe.
    EXPECT_EQ(info.out.rfind("standard input\n  recognised         yes, PCX\n", 0), 0u) << info.out;
    ASSERT_EQ(runTool({"convert", "-", path("in.png").string()}, piped).exitCode, 0);
    expectPngShowsSample(readPngFile(path("in.png")), image);

    const ToolResult out = runTool({"convert", samplePath(image), "-"});
    ASSERT_EQ(out.exitCode, 0) << out.err;
    writeFile(path("out.png"), std::vector<uint8_t>(out.out.begin(), out.out.end()));  // nothing but the picture
    expectPngShowsSample(readPngFile(path("out.png")), image);
    const ToolResult both = runTool({"convert", "--format", "pnm", "-", "-"}, piped);
    ASSERT_EQ(both.exitCode, 0) << both.err;
    // The general name pnm leaves the exact kind to the picture: this one has colours, so it
    // becomes a PPM.
    EXPECT_EQ(both.out.substr(0, 3), "P6\n");

    // A failure writes nothing to standard output, not even a PNG header.
    std::vector<uint8_t> cut = image.fileBytes();
    cut.resize(cut.size() / 2);
    writeFile(path("cut.pcx"), cut);
    const ToolResult failed = runTool({"convert", path("cut.pcx").string(), "-"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, "");
    // A folder as the target is refused when the picture comes from standard input, with the
    // status of a failed conversion.
    EXPECT_EQ(runTool({"convert", "-o", path("dir").string(), "-"}, piped).exitCode, 1);
}

// Two pages of different kinds, as the project's writer makes them.
std::vector<uint8_t> twoPageDcx() {
    // The order matters to the tests below: page 1 is the monochrome picture and page 2 the 24-bit
    // one, so a mix-up of pages shows in both layout and pixels.
    return pcxwriter::writeDcx({sampleNamed("mono").fileBytes(), sampleNamed("rgb24").fileBytes()});
}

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

    // With more than one page the output name serves as a pattern: fax.png becomes fax-0001.png
    // and fax-0002.png, with the number set before the extension. A single page chosen with --page
    // keeps the name as given.
    const ToolResult all = runTool({"convert", path("fax.dcx").string(), path("fax.png").string()});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(linesOf(all.out), (std::vector<std::string>{
                                    path("fax.dcx").string() + " page 1 -> " + path("fax-0001.png").string(),
                                    path("fax.dcx").string() + " page 2 -> " + path("fax-0002.png").string()}));
    expectPngShowsSample(readPngFile(path("fax-0001.png")), sampleNamed("mono"));
    expectPngShowsSample(readPngFile(path("fax-0002.png")), sampleNamed("rgb24"));
    ASSERT_EQ(runTool({"convert", "--page", "2", path("fax.dcx").string(), path("two.png").string()}).exitCode, 0);
    expectPngShowsSample(readPngFile(path("two.png")), sampleNamed("rgb24"));
    ASSERT_EQ(runTool({"convert", "-o", path("dir").string(), path("fax.dcx").string()}).exitCode, 0);
    EXPECT_EQ(namesIn(path("dir")), (std::set<std::string>{"fax-0001.png", "fax-0002.png"}));

    EXPECT_EQ(runTool({"convert", "--page", "3", path("fax.dcx").string(), path("3.png").string()}).exitCode, 1);
    const ToolResult toStdout = runTool({"convert", path("fax.dcx").string(), "-"});
    EXPECT_EQ(toStdout.exitCode, 1);
    EXPECT_NE(toStdout.err.find("choose one with --page N"), std::string::npos) << toStdout.err;
    // So does a FIFO or device named as OUT: its pages would be new files
    // beside it (/dev/null-0001 in /dev, as root).
    if (std::getenv("TARNPCX_TEST_TOOL_WINDOWS") == nullptr) {  // NUL is WindowsNamesTest's
        // Nobody has this FIFO open for reading, so a tool that opened it for writing would wait
        // without end. The refusal therefore has to come from looking at the name before opening
        // it.
        ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
        const ToolResult toFifo = runTool({"convert", "--format", "png", path("fax.dcx").string(), path("pipe").string()});
        EXPECT_EQ(toFifo.exitCode, 1);
        EXPECT_EQ(toFifo.err, "tarnpcx: " + path("fax.dcx").string() + ": " + path("pipe").string() +
                                  " is a device or pipe, which takes one picture, and this DCX container holds 2 "
                                  "pages: choose one with --page N\n");
        EXPECT_FALSE(fs::exists(path("pipe-0001"))) << "a page beside the FIFO";
    }
}

TEST_F(ToolTest, BadDcxDirectoriesAreErrorsNamingThePage) {
    const std::vector<uint8_t> good = twoPageDcx();
    // Overwrites the first page offsets in a copy of the good container, and leaves later entries
    // and the pages themselves alone. The offsets start after the 4-byte signature, four bytes
    // each, lowest byte first: 4100 = 0x1004 is stored as 04 10 00 00.
    auto withOffsets = [&](std::vector<uint32_t> offsets) {
        std::vector<uint8_t> bytes = good;
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            for (int b = 0; b < 4; ++b) {
                bytes[4 + 4 * i + static_cast<std::size_t>(b)] = static_cast<uint8_t>(offsets[i] >> (8 * b));
            }
        }
        return bytes;
    };
    // The signature and a directory of 1024 entries take 4 + 4 x 1024 = 4100 bytes, so this is the
    // first place a page can start. The number appears as it is in the messages below.
    const uint32_t first = 4 + 4 * 1024;
    const auto size = static_cast<uint32_t>(good.size());
    struct Case {
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // Both the values and their order count. Two equal offsets are a repeat, a page 2 that starts
    // before page 1 runs into it, a zero in first place ends the list at once, and six bytes hold
    // the signature and only half an entry.
    std::vector<Case> cases = {
        {withOffsets({first, size + 10}), "page 2 at offset "},
        {withOffsets({first, first}), "page 2 at offset 4100 repeats page 1"},
        {withOffsets({first + 300, first, 0}), "page 2 at offset 4100 overlaps page 1"},
        {withOffsets({8, first}), "page 1 at offset 8 lies inside the page directory"},
        {withOffsets({0}), "DCX container holds no pages"},
        {std::vector<uint8_t>(good.begin(), good.begin() + 6), "the file ends inside it"},
    };
    // The offset in this message depends on the size of the samples, so the fixed words that
    // follow it are looked for instead.
    cases[0].message = "lies outside the file";
    for (const Case& c : cases) {
        writeFile(path("bad.dcx"), c.bytes);
        for (const char* command : {"info", "check"}) {
            const ToolResult result = runTool({command, path("bad.dcx").string()});
            EXPECT_EQ(result.exitCode, 1) << c.message;
            // The two commands may report on different streams, so both are searched together.
            EXPECT_NE((result.err + result.out).find(c.message), std::string::npos) << result.err << result.out;
        }
        EXPECT_EQ(runTool({"convert", path("bad.dcx").string(), path("bad.png").string()}).exitCode, 1);
        EXPECT_FALSE(fs::exists(path("bad-0001.png")));
    }
}

TEST_F(ToolTest, CheckReportsHowTheDataFitsTheHeader) {
    // 8 x 4, bytes per line 2 for 1 byte of pixels: the padding is the point.
    const std::vector<uint8_t> pixels(32, 1);
    // Ten bytes per line for eight pixels leave two padding bytes in each of the four lines.
    pcxwriter::PcxSpec spec = pcxwriter::makeSpec(8, 1, 8, 4, 10);
    const std::vector<uint8_t> clean = pcxwriter::writePcx(spec, pixels);
    std::vector<uint8_t> lines = pcxwriter::layoutScanlines(spec, pixels);
    // Indexes 0 to 7 are the pixels of the first line and 8 and 9 its padding. The pixels stay the
    // same, so only a check of the raw lines can notice the change.
    lines[9] = 0x55;  // padding of the first line
    const std::vector<uint8_t> padded = pcxwriter::writePcxFromScanlines(spec, lines);
    // Set after the clean and padded files are made, so it affects the last one alone. All 40
    // bytes of its four lines are zero, and a run may be as long as 63, so the whole picture is a
    // single run, reported as 1 though it crosses several line ends.
    spec.runsAcrossLines = true;
    const std::vector<uint8_t> across = pcxwriter::writePcx(spec, std::vector<uint8_t>(32, 0));
    std::vector<uint8_t> extra = clean;
    // Puts three bytes between the image data and the 769-byte palette block, so the palette still
    // ends the file and the surplus counts as data.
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
        // Decides the exit status as well as the JSON member. Surplus data and runs across lines
        // are reported but still count as clean; non-zero padding and missing data do not.
        bool clean;
        const char* json;  // members the object holds
    };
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
    // Nothing to report means no output at all in quiet mode, so a script can test for empty text.
    EXPECT_EQ(runTool({"check", "-q", path("clean.pcx").string()}).out, "");
    EXPECT_EQ(runTool({"check", "--force", path("clean.pcx").string()}).exitCode, 2);
}

TEST_F(ToolTest, CheckNamesHeaderFieldsReadersDisagreeAbout) {
    // Hides the function of the same name inside this test and does the same: it overwrites bytes
    // in a copy, within the file's length.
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
    // Each entry alters a single field or a few neighbouring ones in a valid file. Bytes 66 and 67
    // set to 10 and 0 mean 10 bytes per line, where 45 pixels of 4 bits need 23.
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
        EXPECT_NE(result.out.find(path(c.name).string() + ": " + c.problem), std::string::npos) << result.out;
    }
}

TEST_F(ToolTest, VersionTwoFilesShowTheirHeaderColors) {
    // 2 x 1, 16 colours, version 2, a header table unlike the built-in one.
    pcxwriter::PcxSpec spec = pcxwriter::makeSpec(1, 4, 2, 1);
    spec.version = 2;
    for (std::size_t i = 0; i < 48; ++i) {
        // Falls by one from byte to byte, so the first entry is 200, 199, 198, or c8c7c6 in
        // hexadecimal. An entry shifted by even one byte would show.
        spec.headerPalette[i] = static_cast<uint8_t>(200 - i);
    }
    writeFile(path("v2.pcx"), pcxwriter::writePcx(spec, {0, 15}));
    ASSERT_EQ(runTool({"convert", path("v2.pcx").string(), path("header.png").string()}).exitCode, 0);
    EXPECT_EQ(readPngFile(path("header.png")).palette,
              std::vector<uint8_t>(spec.headerPalette.begin(), spec.headerPalette.end()));
    ASSERT_EQ(runTool({"convert", "--palette", "builtin", path("v2.pcx").string(), path("builtin.png").string()})
                  .exitCode,
              0);
    const std::vector<uint8_t> builtIn = readPngFile(path("builtin.png")).palette;
    ASSERT_EQ(builtIn.size(), 48u);
    // The last two of the 16 built-in entries, yellow and white. They differ from the header's
    // table, so they prove that the option had an effect.
    EXPECT_EQ(std::vector<uint8_t>(builtIn.end() - 6, builtIn.end()), (std::vector<uint8_t>{255, 255, 0, 255, 255, 255}));

    // Here --palette is followed directly by the path, which must be taken as the file to report
    // on and not as the option's value. The run further down gives its value with an equals sign.
    const ToolResult info = runTool({"info", "--palette", path("v2.pcx").string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("  colours shown      the header's 16 (version 2;"), std::string::npos) << info.out;
    // Info shows both tables: the one from the module, starting with black, and the one from the
    // header, starting with c8c7c6. The line about the colours shown tells which of them a
    // conversion uses.
    EXPECT_NE(info.out.find("  palette            16 entries\n      0   #000000\n"), std::string::npos);
    EXPECT_NE(info.out.find("  header palette     16 entries\n      0   #c8c7c6\n"), std::string::npos);
    const ToolResult json = runTool({"info", "--json", "--palette", path("v2.pcx").string()});
    EXPECT_NE(json.out.find(R"("colours":"header","palette":[[0,0,0],[0,0,128],)"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(R"("headerPalette":[[200,199,198],)"), std::string::npos) << json.out;
    const ToolResult builtinInfo = runTool({"info", "--palette=builtin", path("v2.pcx").string()});
    EXPECT_NE(builtinInfo.out.find("  colours shown      the module's table\n"), std::string::npos) << builtinInfo.out;

    // A zero table, and version 3, keep the built-in colours.
    spec.headerPalette.fill(0);
    writeFile(path("zero.pcx"), pcxwriter::writePcx(spec, {0, 15}));
    ASSERT_EQ(runTool({"convert", path("zero.pcx").string(), path("zero.png").string()}).exitCode, 0);
    EXPECT_EQ(readPngFile(path("zero.png")).palette, builtIn);
}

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
    // The version byte is still 4 from the lines above, so this file has two things wrong.
    // Leniency about the version must not extend to the first byte.
    bytes[0] = 0x0B;  // a wrong manufacturer byte is still refused
    writeFile(path("not.pcx"), bytes);
    EXPECT_EQ(runTool({"info", path("not.pcx").string()}).exitCode, 1);
}

TEST(ToolManual, HelpAndManualPageNameTheSameOptions) {
    std::ifstream in(TARNPCX_MANUAL_PATH);
    // The extra parentheses make this a variable; without them it could be read as the declaration
    // of a function. A file that cannot be opened gives an empty string, which is caught further
    // down.
    std::string manual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* markup : {"\\fB", "\\fR", "\\fI"}) {  // font changes
        for (std::size_t at = manual.find(markup); at != std::string::npos; at = manual.find(markup)) {
            // Each mark is three characters, a backslash, an f and a letter. Removing them joins
            // words the markup had split, and the search starts again from the front until none is
            // left.
            manual.erase(at, 3);
        }
    }
    for (std::size_t at = manual.find("\\-"); at != std::string::npos; at = manual.find("\\-")) {
        manual.erase(at, 1);  // escaped dashes
    }
    ASSERT_FALSE(manual.empty());
    const std::string help = runTool({"--help"}).out;
    // Every long option of one is in the other.
    auto longOptions = [](const std::string& text) {
        std::set<std::string> names;
        // Goes on one character after each hit, so the tail of a longer row of dashes is looked at
        // as well. A name runs over letters, digits and dashes and so stops at an equals sign:
        // "--max-pixels=1350" gives "max-pixels".
        for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 1)) {
            std::size_t end = at + 2;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) {
                ++end;
            }
            if (end > at + 2 && text[at + 2] != '-') names.insert(text.substr(at + 2, end - at - 2));
        }
        return names;
    };
    EXPECT_EQ(longOptions(help), longOptions(manual));
    for (const std::string& command : tarnpcx::commandNames()) {
        EXPECT_NE(help.find("tarnpcx " + command), std::string::npos) << command;
        EXPECT_NE(manual.find(".B tarnpcx " + command), std::string::npos) << command;
    }
    // Each option's entry, in both, names the commands the parser takes it
    // with (an option of every command names none).
    const auto commandsNamed = [](const std::string& entry) {
        std::set<std::string> named;
        for (const std::string& command : tarnpcx::commandNames()) {
            for (std::size_t at = entry.find(command); at != std::string::npos; at = entry.find(command, at + 1)) {
                // Tells whether a character would make the match part of a longer word. A position
                // past the end does not, so a command name that ends the text still counts.
                const auto part = [&](std::size_t i) {
                    return i < entry.size() && (std::isalnum(static_cast<unsigned char>(entry[i])) || entry[i] == '-');
                };
                // Takes whole words only: the "pack" in "packed" is followed by a letter and does
                // not count, and neither does a command name inside an option such as "--check".
                if ((at == 0 || !part(at - 1)) && !part(at + command.size())) named.insert(command);
            }
        }
        return named;
    };
    for (const tarnpcx::OptionInfo& option : tarnpcx::optionTable()) {
        // Gives "-f, --force" for an option with a short form and just "--force" for one without,
        // the spelling looked for in both texts.
        const std::string spelled = (option.shortName != 0 ? std::string("-") + option.shortName + ", " : "") + "--" +
                                    option.longName;
        // The spaces around it tie the match to an entry in the list and stop a name from matching
        // the start of a longer one.
        const std::size_t inHelp = help.find("  " + spelled + " ");
        std::size_t inManual = manual.find(".TP\n" + spelled);
        inManual = inManual != std::string::npos ? inManual : manual.find(".TP\n.B " + spelled);
        ASSERT_NE(inHelp, std::string::npos) << spelled;
        ASSERT_NE(inManual, std::string::npos) << spelled;
        // Cuts the text at the nearest of the end marks. A mark that is not found gives npos, the
        // largest value, so it cannot win against the text's size, and the last entry runs to the
        // end.
        const auto upTo = [](const std::string& text, std::size_t from, std::initializer_list<const char*> ends) {
            std::size_t end = text.size();
            for (const char* mark : ends) end = std::min(end, text.find(mark, from));
            return text.substr(from, end - from);
        };
        const std::string helpEntry = upTo(help, inHelp + 1, {"\n  -", "\n\n"});
        // Starts past the entry's own ".TP", which is three characters long; otherwise the first
        // end mark would be found at once and the entry would be empty.
        const std::string manualEntry = upTo(manual, inManual + 3, {".TP", ".SH"});
        std::set<std::string> wanted(option.commands.begin(), option.commands.end());
        // An option that each command takes is described without naming any of them, so the
        // expected set is emptied to match both texts.
        if (wanted.size() == tarnpcx::commandNames().size()) wanted.clear();
        EXPECT_EQ(commandsNamed(helpEntry), wanted) << "--help on " << spelled;
        EXPECT_EQ(commandsNamed(manualEntry), wanted) << "the manual on " << spelled;
    }
}
