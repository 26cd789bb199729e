// Where the tool's commands must give the same answer about one file, and
// name the fault that is really there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PcxWriter.h"
#include "PngFile.h"
#include "ToolFixture.h"
#include "ToolRun.h"

namespace {

using AnswersTest = ToolFolderTest;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A file can open and still have nothing to convert, so check has to look at the layout as well
// and end with the same exit code as convert.
TEST_F(AnswersTest, CheckFailsWhatConvertRefuses) {
    // The zero-plane layout opens but holds no pixels: convert cannot write it.
    pcxwriter::PcxSpec spec = pcxwriter::makeSpec(1, 1, 8, 2);
    std::vector<uint8_t> bytes = pcxwriter::writePcx(spec, std::vector<uint8_t>(16, 1));
    // Patched after writing, so the header and data are otherwise those of a sound 8x2 one-plane
    // file and the plane count is the one thing wrong.
    bytes[65] = 0;  // planes
    writeFile(path("empty.pcx"), bytes);
    const ToolResult convert = runTool({"convert", path("empty.pcx").string(), path("empty.png").string()});
    const ToolResult check = runTool({"check", path("empty.pcx").string()});
    EXPECT_EQ(convert.exitCode, 1);
    EXPECT_EQ(check.exitCode, 1) << check.out;
    EXPECT_TRUE(has(check.out, "layout   unsupported layout: 1 bit x 0 planes holds no pixels to convert")) << check.out;
}

// Each file has two oddities: version byte 4, which alone keeps it from being recognised, and a
// fault that would stop it under another version too. The commands must name the second one.
TEST_F(AnswersTest, VersionFourFilesAreBlamedForTheirRealFault) {
    struct Case {
        const char* name;
        pcxwriter::PcxSpec spec;
        int byte;  // a header byte to change, -1 for none
        uint8_t value;
        const char* fault;
    };
    // Long enough that the data could hold a trailer.
    pcxwriter::PcxSpec noTrailer = pcxwriter::makeSpec(8, 1, 40, 30);
    // 40 x 30 pixels encode to at least 1200 bytes here, more than the 769 a trailer takes, so the
    // file is not simply too short to have one.
    noTrailer.trailer = false;
    // Byte 65 is the plane count and byte 4 the low byte of Xmin. A width of 8 gives Xmax 7, so
    // 200 in byte 4 puts Xmin above it.
    const Case cases[] = {
        {"no trailer", noTrailer, -1, 0, "256-colour palette missing"},
        {"1 bit x 7 planes", pcxwriter::makeSpec(1, 1, 8, 2), 65, 7, "unsupported layout: 1 bit x 7 planes"},
        {"Xmin above Xmax", pcxwriter::makeSpec(1, 1, 8, 2), 4, 200, "header invalid: Xmax 7 is less than Xmin 200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pcxwriter::PcxSpec spec = c.spec;
        spec.version = 4;
        std::vector<uint8_t> pixels(static_cast<std::size_t>(spec.width * spec.height));
        // Neighbouring pixels always differ, so no runs shrink the data: 8-bit values cycle
        // through 0 to 250, 1-bit values alternate.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % (spec.bitsPerPlane == 8 ? 251 : 2));
        std::vector<uint8_t> bytes = pcxwriter::writePcx(spec, pixels);
        // Changed in the finished bytes, so the writer still lays the data out for the sound
        // header.
        if (c.byte >= 0) bytes[static_cast<std::size_t>(c.byte)] = c.value;
        writeFile(path("v4.pcx"), bytes);
        const ToolResult info = runTool({"info", path("v4.pcx").string()});
        EXPECT_EQ(info.exitCode, 1);
        EXPECT_TRUE(has(info.out, "  recognised         no, for its version byte 4 alone\n")) << info.out;
        EXPECT_TRUE(has(info.out, c.fault)) << info.out;
        EXPECT_TRUE(has(info.err, c.fault)) << info.err;
        const ToolResult check = runTool({"check", path("v4.pcx").string()});
        EXPECT_TRUE(has(check.out, c.fault)) << check.out;
        // Such wording would suggest that the version is all that is wrong with the file.
        EXPECT_FALSE(has(check.out, "opens it anyway")) << check.out;
    }
}

// The trailer must win over the built-in table even at version 3, and the picture, the text report
// and the JSON report must agree on that. Only --palette builtin switches to the other table.
TEST_F(AnswersTest, EightBitFilesOfOldVersionsShowTheirTrailer) {
    // Colour 3 of the trailer is red; the built-in table has no red there.
    pcxwriter::PcxSpec spec = pcxwriter::makeSpec(8, 1, 3, 1);
    spec.version = 3;
    // Entry n becomes the grey (n,n,n), which makes the one red entry set below stand out.
    for (std::size_t i = 0; i < 768; ++i) spec.trailerPalette[i] = static_cast<uint8_t>(i / 3);
    // Colour 3 starts at byte 3 * 3 = 9.
    spec.trailerPalette[9] = 255;
    spec.trailerPalette[10] = 0;
    spec.trailerPalette[11] = 0;
    writeFile(path("v3.pcx"), pcxwriter::writePcx(spec, {3, 0, 255}));
    // An assertion that ends the test, since the next line reads the file this command writes.
    ASSERT_EQ(runTool({"convert", path("v3.pcx").string(), path("own.png").string()}).exitCode, 0);
    const std::vector<uint8_t> own = readPngFile(path("own.png")).palette;
    // All 768 bytes are compared though the picture uses just three colours, so the PNG must carry
    // the palette unshortened and in order.
    EXPECT_EQ(own, std::vector<uint8_t>(spec.trailerPalette.begin(), spec.trailerPalette.end()));
    const ToolResult info = runTool({"info", path("v3.pcx").string()});
    EXPECT_TRUE(has(info.out, "  colours shown      the file's 256-colour trailer (version 3; --palette builtin"))
        << info.out;
    EXPECT_TRUE(has(runTool({"info", "--json", path("v3.pcx").string()}).out, R"("colours":"trailer")"));

    ASSERT_EQ(
        runTool({"convert", "--palette", "builtin", path("v3.pcx").string(), path("builtin.png").string()}).exitCode,
        0);
    const std::vector<uint8_t> builtIn = readPngFile(path("builtin.png")).palette;
    // Guards the slice of bytes 9 to 11 below, which would run past the end of a shorter palette.
    ASSERT_GE(builtIn.size(), 12u);
    EXPECT_NE(std::vector<uint8_t>(builtIn.begin() + 9, builtIn.begin() + 12), (std::vector<uint8_t>{255, 0, 0}));
}

// A file name may hold bytes that drive a terminal or break a line. Text output must show them
// escaped, on both streams.
TEST_F(AnswersTest, NamesWithControlCharactersStayOnOneLine) {
    // The name holds an escape sequence that clears the screen on many terminals, and a line feed.
    const std::string name = path("a\033[2Jb\nc.pcx").string();
    pcxwriter::PcxSpec cut = pcxwriter::makeSpec(1, 1, 8, 4);
    std::vector<uint8_t> bytes = pcxwriter::writePcx(cut, std::vector<uint8_t>(32, 1));
    bytes.resize(bytes.size() - 1);  // damaged, so that every command names it
    writeFile(name, bytes);
    // Shell quoting: plain pieces stand in single quotes and each control character in a $'...'
    // piece between them. The opening quote is added where the text is looked for, so the whole
    // can be pasted into a shell that knows $'...'.
    const std::string shown = path("a").string() + "'$'\\033''[2Jb'$'\\n''c.pcx'";
    const std::vector<std::vector<std::string>> commands = {
        {"info", name}, {"check", name}, {"check", "-q", name}, {"convert", name, path("x.png").string()}};
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const ToolResult result = runTool(args);
        for (const std::string* text : {&result.out, &result.err}) {
            EXPECT_EQ(text->find('\033'), std::string::npos) << *text;
            // The line feed is looked for between its neighbours b and c, because the output has
            // line breaks of its own.
            EXPECT_EQ(text->find("b\nc"), std::string::npos) << *text;
        }
        // Both streams are joined, as this test does not fix which one a command uses to name the
        // file.
        EXPECT_TRUE(has(result.out + result.err, "'" + shown)) << result.out << result.err;
    }
    // JSON carries the name itself, escaped as JSON.
    EXPECT_TRUE(has(runTool({"check", "--json", name}).out, "a\\u001b[2Jb\\u000ac.pcx"));
}

// Leaving a good file out of the quiet report must not touch the exit code: one bad file among two
// still gives 1.
TEST_F(AnswersTest, QuietCheckInJsonKeepsOnlyThePicturesWithProblems) {
    const std::vector<uint8_t> good = pcxwriter::writePcx(pcxwriter::makeSpec(1, 1, 8, 2), std::vector<uint8_t>(16, 1));
    std::vector<uint8_t> bad = good;
    // One byte short is enough to make the file a problem.
    bad.resize(bad.size() - 1);
    writeFile(path("good.pcx"), good);
    writeFile(path("bad.pcx"), bad);
    const ToolResult result = runTool({"check", "-q", "--json", path("good.pcx").string(), path("bad.pcx").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(has(result.out, "good.pcx")) << result.out;
    EXPECT_TRUE(has(result.out, "bad.pcx")) << result.out;
}

// --module is given a folder here rather than the module file. A folder without a module must be
// refused by name, not passed over for a module found elsewhere.
TEST_F(AnswersTest, ModuleOptionTakesTheFolderItLiesIn) {
    const std::string module = TARNPCX_MODULE_PATH;
    // Cuts the path at its last slash, so build/m.so would give build.
    const std::string folder = module.substr(0, module.rfind('/'));
    writeFile(path("one.pcx"), pcxwriter::writePcx(pcxwriter::makeSpec(1, 1, 8, 2), std::vector<uint8_t>(16, 1)));
    EXPECT_EQ(runTool({"info", "--module", folder, path("one.pcx").string()}).exitCode, 0);
    // The test's own folder holds one.pcx and no module.
    const ToolResult empty = runTool({"info", "--module", folder_.string(), path("one.pcx").string()});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_TRUE(has(empty.err, "the folder " + folder_.string() + " (from --module) holds no ")) << empty.err;
}

// Page 1 of a.dcx and the file a-0001.pcx both lead to out/a-0001.png. The input named first keeps
// the name and the later one is refused, with --force as without it, since force is about files
// already there and not about two inputs of one batch.
TEST_F(AnswersTest, BatchRefusesPageNamesThatCollideBeforeWritingAny) {
    const std::vector<uint8_t> page = pcxwriter::writePcx(pcxwriter::makeSpec(1, 1, 8, 2), std::vector<uint8_t>(16, 1));
    writeFile(path("a.dcx"), pcxwriter::writeDcx({page, page}));
    writeFile(path("a-0001.pcx"), page);
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "");
        // Without this the second round would find the first round's pictures in place, and the
        // check for "it exists" would no longer speak about the collision alone.
        std::filesystem::remove_all(path("out"));
        // sub/a-0001.pcx would lead to the same output name too, but it does not exist, so it has
        // to be reported as unreadable and not as a third claimant.
        std::vector<std::string> args{"convert", "-o", path("out").string(), path("a.dcx").string(),
                                      path("a-0001.pcx").string(), path("missing.pcx").string(),
                                      path("sub/a-0001.pcx").string()};
        // Goes right after the command word, ahead of -o and its value.
        if (force) args.insert(args.begin() + 1, "--force");
        const ToolResult result = runTool(args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(has(result.err, path("a-0001.pcx").string() + ": not converted: " + path("a.dcx").string() +
                                        " also goes to " + path("out/a-0001.png").string()))
            << result.err;
        // Missing inputs write nothing, so they are missing, not in the way.
        EXPECT_TRUE(has(result.err, path("missing.pcx").string() + ": cannot read: No such file or directory"));
        EXPECT_TRUE(has(result.err, path("sub/a-0001.pcx").string() + ": cannot read: No such file or directory"));
        EXPECT_FALSE(has(result.err, "it exists")) << result.err;
        // One refusal does not end the batch: page 2 has a name of its own and is still converted.
        EXPECT_TRUE(has(result.out, "a.dcx page 2 -> ")) << result.out;
    }
}

// The size in a header is a claim, not data. Recovery must refuse when no scan line is there, or a
// tiny file could ask for a huge picture.
TEST_F(AnswersTest, RecoverCannotMakeMoreThanTheDataHolds) {
    // A bare header claiming 30000 x 30000, alone and as 50 DCX pages.
    pcxwriter::PcxSpec spec = pcxwriter::makeSpec(8, 3, 30000, 30000);
    const std::vector<uint8_t> header = pcxwriter::writeHeader(spec);
    writeFile(path("huge.pcx"), header);
    writeFile(path("huge.dcx"), pcxwriter::writeDcx(std::vector<std::vector<uint8_t>>(50, header)));
    for (const char* input : {"huge.pcx", "huge.dcx"}) {
        SCOPED_TRACE(input);
        const ToolResult result =
            runTool({"convert", "--recover", path(input).string(), path("huge.ppm").string()});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(has(result.err, "damaged: the image data ends after 0 of 30000 scan lines; too little to recover"))
            << result.err;
        EXPECT_FALSE(std::filesystem::exists(path("huge.ppm")));
        // Pages of a DCX get numbered names, so the plain name alone would not show that nothing
        // was written.
        EXPECT_FALSE(std::filesystem::exists(path("huge-0001.ppm")));
        // Nor does the refusal without --recover promise what it cannot give.
        const ToolResult plain = runTool({"convert", path(input).string(), path("huge.ppm").string()});
        EXPECT_TRUE(has(plain.err, "too little to recover")) << plain.err;
        EXPECT_FALSE(has(plain.err, "--recover writes what it holds")) << plain.err;
    }
    // A picture that keeps one line in sixteen is still filled in to its size.
    pcxwriter::PcxSpec cut = pcxwriter::makeSpec(8, 1, 64, 32);
    std::vector<uint8_t> pixels(64 * 32);
    // Values stay below 192, which PCX stores as a single byte, and neighbours differ, so there
    // are no runs and each 64-pixel line takes exactly 64 bytes. The cut below relies on that.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 % 192);
    std::vector<uint8_t> bytes = pcxwriter::writePcx(cut, pixels);
    // The marker byte and 768 palette bytes, put back after the cut so that only the image data is
    // damaged.
    const std::vector<uint8_t> trailer(bytes.end() - 769, bytes.end());
    // The 40 bytes after the two lines are a part of the third, which does not count as a line.
    bytes.resize(128 + 2 * 64 + 40);  // two whole lines
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    writeFile(path("cut.pcx"), bytes);
    const ToolResult kept = runTool({"convert", "--recover", path("cut.pcx").string(), path("cut.pgm").string()});
    EXPECT_TRUE(has(kept.err, "ends after 2 of 32 scan lines; wrote what it holds")) << kept.err;
    // Full size despite the cut: 13 header bytes and 2048 pixels make 2061.
    EXPECT_EQ(fileBytes(path("cut.pgm")).size(), std::string("P5\n64 32\n255\n").size() + 64 * 32);
}

TEST_F(AnswersTest, CheckStopsWhereTheReaderStops) {
    // 3 GiB, sparse: too large for the reader, so there is no data to walk.
    const std::vector<uint8_t> header = pcxwriter::writeHeader(pcxwriter::makeSpec(8, 1, 65535, 65535));
    writeFile(path("sparse.pcx"), header);
    // Grows the file without writing its bytes, where the file system supports holes. The shift is
    // done in 64 bits because 3 << 30 does not fit an int.
    std::filesystem::resize_file(path("sparse.pcx"), 3ull << 30);
    const ToolResult result = runTool({"check", path("sparse.pcx").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(has(result.out, "file too large")) << result.out;
    // A line about the data would mean that check had walked bytes the reader never gets to.
    EXPECT_FALSE(has(result.out, "  data ")) << result.out;
}

TEST_F(AnswersTest, CutEightBitFilesAreRecoveredWithAStandInPalette) {
    // Cut inside its data, so the 256-colour trailer is lost with the rest.
    pcxwriter::PcxSpec spec = pcxwriter::makeSpec(8, 1, 64, 64);
    std::vector<uint8_t> pixels(64 * 64);
    // As these values are below 192 and never repeat side by side, each pixel is one byte and the
    // cut below can be counted in pixels.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 5 % 192);
    std::vector<uint8_t> bytes = pcxwriter::writePcx(spec, pixels);
    // Leaves 128 + 1920 + 5 = 2053 bytes: thirty lines and five pixels of the next.
    bytes.resize(128 + 30 * 64 + 5);  // thirty whole lines
    writeFile(path("cut.pcx"), bytes);

    const ToolResult refused = runTool({"convert", path("cut.pcx").string(), path("cut.pgm").string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(has(refused.err, "256-colour palette missing: the byte 769 from the end is ")) << refused.err;
    // The refusal points to --recover because here, unlike with a bare header, there are lines
    // worth keeping.
    EXPECT_TRUE(has(refused.err, " (--recover writes what it holds)")) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(path("cut.pgm")));

    const ToolResult recovered =
        runTool({"convert", "--recover", path("cut.pcx").string(), path("cut.pgm").string()});
    // A recovered picture is written and the exit code is still 1, so a script can tell it from a
    // sound conversion.
    EXPECT_EQ(recovered.exitCode, 1);
    EXPECT_TRUE(has(recovered.err, "damaged: the image data ends after 30 of 64 scan lines; 256-colour palette "
                                   "missing: a grey ramp stands in for it; wrote what it holds to "))
        << recovered.err;
    // The ramp shows each index as its own grey.
    std::vector<uint8_t> expected(pixels.begin(), pixels.begin() + 30 * 64);
    expected.resize(pixels.size(), 0);
    const std::string head = "P5\n64 64\n255\n";
    std::vector<uint8_t> pgm = fileBytes(path("cut.pgm"));
    // Ends the test on a short file, since the iterators below step past the header.
    ASSERT_GT(pgm.size(), head.size());
    EXPECT_EQ(std::string(pgm.begin(), pgm.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    EXPECT_TRUE(std::vector<uint8_t>(pgm.begin() + static_cast<std::ptrdiff_t>(head.size()), pgm.end()) == expected);
}

TEST_F(AnswersTest, ARunFromPaddingIntoTheNextLineIsDamageNotClean) {
    // 65 pixels in lines one byte longer, encoded as one stream: each line's
    // padding 00 and the next line's first four 00 bytes become one run of
    // five, which the reader drops whole with the padding.
    for (const uint8_t bits : {uint8_t{1}, uint8_t{2}, uint8_t{4}, uint8_t{8}}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        pcxwriter::PcxSpec spec = pcxwriter::makeSpec(bits, 1, 65, 40);
        // One byte more than the pixels need: 65 pixels at 1 bit fill 9 bytes and get 10, at 8
        // bits they fill 65 and get 66.
        spec.bytesPerLine = static_cast<int32_t>((65 * bits + 7) / 8 + 1);
        spec.runsAcrossLines = true;
        // 32 pixels at 1 bit, 16 at 2, 8 at 4 and 4 at 8.
        const int zeroPixels = 32 / bits;  // four bytes of 0 at each line's start
        std::vector<uint8_t> pixels(65 * 40);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // Beyond the zeros no pixel is 0: the values run from 1 to 3 at 2 bits, and are all 1
            // at 1 bit. So a line's last pixel byte is never 00, and the run is exactly the
            // padding byte and the four that follow it.
            pixels[i] = static_cast<int>(i % 65) < zeroPixels ? 0 : static_cast<uint8_t>(1 + i % ((1u << bits) - 1));
        }
        writeFile(path("runs.pcx"), pcxwriter::writePcx(spec, pixels));

        const ToolResult check = runTool({"check", path("runs.pcx").string()});
        EXPECT_EQ(check.exitCode, 1) << check.out;
        EXPECT_TRUE(has(check.out, "a run starts in the padding of scan line 1 and goes on into the next")) << check.out;
        const ToolResult refused = runTool({"convert", path("runs.pcx").string(), path("runs.ppm").string()});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(has(refused.err, "padding of scan line 1")) << refused.err;
        EXPECT_TRUE(has(refused.err, "(--recover writes what it holds)")) << refused.err;
        EXPECT_FALSE(std::filesystem::exists(path("runs.ppm")));
        // Recovery has to report and write the same way with one job as with four.
        for (const char* jobs : {"1", "4"}) {
            const ToolResult recovered =
                runTool({"convert", "-j", jobs, "--recover", path("runs.pcx").string(), path("runs.ppm").string()});
            EXPECT_EQ(recovered.exitCode, 1);
            EXPECT_TRUE(has(recovered.err, "so every later line is shifted; wrote what it holds to ")) << recovered.err;
            EXPECT_TRUE(std::filesystem::exists(path("runs.ppm")));
            // Removed so that neither the next round's existence check nor the next depth's check
            // for a refused conversion meets an old file.
            std::filesystem::remove(path("runs.ppm"));
        }
    }
}

}  // namespace
