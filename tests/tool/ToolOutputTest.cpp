// Where the tool's output goes and what stops it, run as a separate
// process: replacing, special files, failed writes, signals, limits,
// terminals, pipes.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PcxWriter.h"
#include "PngFile.h"
#include "SampleImages.h"
#include "SlowPicture.h"
#include "ToolFixture.h"
#include "ToolRun.h"

namespace fs = std::filesystem;

namespace {

using ToolTest = ToolFolderTest;

TEST_F(ToolTest, JobsAreCappedByTheOpenFilesLimit) {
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
    EXPECT_EQ(namesIn(folder_), std::set<std::string>{"rgb24.png"});
}

TEST_F(ToolTest, ReplacingKeepsTheFilesModeAndOwner) {
    const std::string in = samplePath(sampleNamed("mono"));
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0444}}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        writeFile(path("private.png"), {'o', 'l', 'd'});
        ASSERT_EQ(::chmod(path("private.png").c_str(), mode), 0);
        if (::geteuid() == 0) {  // only then can the file be someone else's
            ASSERT_EQ(::chown(path("private.png").c_str(), 4321, 4322), 0);
        }
        struct stat before {};
        ASSERT_EQ(::stat(path("private.png").c_str(), &before), 0);
        const ToolResult result = runTool({"convert", "--force", in, path("private.png").string()});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        struct stat after {};
        ASSERT_EQ(::stat(path("private.png").c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not rewritten
        EXPECT_EQ(after.st_mode & 07777, mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
    }
}

TEST_F(ToolTest, NamesUpToTheLimitAreWrittenAndReplaced) {
    const samples::SampleImage& image = sampleNamed("mono");
    for (const std::size_t length : {std::size_t{250}, std::size_t{255}}) {
        const std::string name = std::string(length - 4, 'n') + ".png";
        for (const char* force : {"--quiet", "--force"}) {  // new, then replacing it
            const ToolResult result = runTool({"convert", force, samplePath(image), path(name).string()});
            EXPECT_EQ(result.exitCode, 0) << length << " " << force << ": " << result.err;
            expectPngShowsSample(readPngFile(path(name)), image);
            EXPECT_EQ(namesIn(folder_), std::set<std::string>{name});
        }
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
        const int readEnd = ::open(path("pipe.png").c_str(), O_RDONLY);
        ASSERT_GE(keepOpen, 0);
        ASSERT_GE(readEnd, 0);
        std::vector<uint8_t> received;
        std::thread reader([&] {
            uint8_t chunk[4096];
            ssize_t got;
            while ((got = ::read(readEnd, chunk, sizeof chunk)) > 0) {
                received.insert(received.end(), chunk, chunk + got);
            }
        });
        const ToolResult result = runTool({"convert", force, in, path("pipe.png").string()});
        ::close(keepOpen);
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
    EXPECT_TRUE(fs::is_symlink(path("null.png")));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // A device named without an extension gets PNG, as standard output does.
    const ToolResult plainNull = runTool({"convert", in, "/dev/null"});
    EXPECT_EQ(plainNull.exitCode, 0) << plainNull.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // A link to a file: the file is replaced only with --force, the link stays.
    writeFile(path("target.png"), {'o', 'l', 'd'});
    fs::create_symlink("target.png", path("link.png"));
    const ToolResult refused = runTool({"convert", in, path("link.png").string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("it exists (use --force to replace it)"), std::string::npos) << refused.err;
    const ToolResult forced = runTool({"convert", "--force", in, path("link.png").string()});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_TRUE(fs::is_symlink(path("link.png")));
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
    piped.pipeOutput = true;
    for (const char* name : {"/dev/stdout", "/dev/fd/1"}) {
        const ToolResult result = runTool({"convert", in, name}, piped);
        EXPECT_EQ(result.exitCode, 0) << name << ": " << result.err;
        writeFile(path("received.png"), std::vector<uint8_t>(result.out.begin(), result.out.end()));
        expectPngShowsSample(readPngFile(path("received.png")), image);
    }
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
    EXPECT_NE(result.err.find("noise.pcx: cannot write " + path("out/noise.png").string() + ": File too large"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(namesIn(path("out")), std::set<std::string>{"mono.png"});

    // A picture of many bands that fails midway, while workers write it.
    const pcxwriter::PcxSpec bigLayout = pcxwriter::makeSpec(8, 3, 1000, 1000);
    writeFile(path("big.pcx"), pcxwriter::writePcx(bigLayout, noiseBytes(3 * 1000 * 1000, 2463534242u)));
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
    EXPECT_TRUE(fs::is_empty(path("out/taken.png")));
}

// A large monochrome file written line by line, so the test itself stays
// small; `line` is each decoded scan line.
void writeTallMonochrome(const fs::path& file, int32_t size, const std::vector<uint8_t>& line, int32_t height = 0) {
    height = height == 0 ? size : height;
    const pcxwriter::PcxSpec spec = pcxwriter::makeSpec(1, 1, size, height);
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
        line[i] = static_cast<uint8_t>((i * i * 37 + i / 3) & 0xFF);
    }
    writeTallMonochrome(file, 20000, line, height);
}

TEST_F(ToolTest, InterruptedConversionLeavesNoPartialOutput) {
    writeSlowRgb(path("big.pcx"));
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
        EXPECT_NE(std::find(signals.begin(), signals.end(), result.signal), signals.end())
            << result.exitCode << " " << result.err;
        EXPECT_TRUE(fs::is_empty(path("out"))) << testing::PrintToString(namesIn(path("out")));
        fs::remove_all(path("out"));
        fs::create_directory(path("out"));
    }
}

TEST_F(ToolTest, SignalsIgnoredAtStartStayIgnored) {
    writeSlowRgb(path("big.pcx"));
    fs::create_directory(path("out"));
    ToolRunOptions nohup;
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
    EXPECT_EQ(result.signal, SIGXCPU) << result.exitCode << " " << result.err;
    EXPECT_EQ(namesIn(folder_), std::set<std::string>{"slow.pcx"});
}

TEST_F(ToolTest, BrokenPipeOnStandardOutputLeavesNoPartialOutput) {
    // As in `tarnpcx convert -o out *.pcx | head -1`: the first file's line
    // meets a closed pipe while the big ones are being written.
    writeSlowMonochrome(path("first.pcx"), 5000);
    writeSlowMonochrome(path("big1.pcx"));
    fs::create_hard_link(path("big1.pcx"), path("big2.pcx"));
    fs::create_hard_link(path("big1.pcx"), path("big3.pcx"));
    ToolRunOptions closed;
    closed.outputToClosedPipe = true;
    const ToolResult result = runTool({"convert", "-j", "4", "-o", path("out").string(), path("first.pcx").string(),
                                       path("big1.pcx").string(), path("big2.pcx").string(), path("big3.pcx").string()},
                                      closed);
    EXPECT_EQ(result.signal, SIGPIPE) << result.exitCode << " " << result.err;
    EXPECT_EQ(result.err, "");
    for (const std::string& name : namesIn(path("out"))) {
        EXPECT_NE(name[0], '.') << "unfinished output left: " << name;
    }
}

TEST(ToolCommandLine, WriteErrorsOnStandardOutputAreReported) {
    const std::string mono = samplePath(sampleNamed("mono"));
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
    EXPECT_NE(result.err.find("] 8/8 files"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");  // -q
}

TEST_F(ToolTest, PicturesAreNotWrittenToATerminal) {
    ToolRunOptions onTerminal;
    onTerminal.outputToTerminal = true;
    for (const char* output : {"-", "/dev/stdout"}) {
        const ToolResult result = runTool({"convert", samplePath(sampleNamed("mono")), output}, onTerminal);
        EXPECT_EQ(result.exitCode, 1) << output;
        EXPECT_EQ(runTool({"pack", output, samplePath(sampleNamed("mono"))}, onTerminal).err, result.err) << output;
        EXPECT_EQ(result.err, "tarnpcx: not writing a picture to a terminal: redirect standard output or name an "
                              "output file\n")
            << output;
        EXPECT_EQ(result.out, "") << output;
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
    EXPECT_EQ(info.out.rfind("standard input\n  recognised         yes, PCX\n", 0), 0u) << info.out;
    ASSERT_EQ(runTool({"convert", "-", path("in.png").string()}, piped).exitCode, 0);
    expectPngShowsSample(readPngFile(path("in.png")), image);

    const ToolResult out = runTool({"convert", samplePath(image), "-"});
    ASSERT_EQ(out.exitCode, 0) << out.err;
    writeFile(path("out.png"), std::vector<uint8_t>(out.out.begin(), out.out.end()));  // nothing but the picture
    expectPngShowsSample(readPngFile(path("out.png")), image);
    const ToolResult both = runTool({"convert", "--format", "pnm", "-", "-"}, piped);
    ASSERT_EQ(both.exitCode, 0) << both.err;
    EXPECT_EQ(both.out.substr(0, 3), "P6\n");

    // A failure writes nothing to standard output, not even a PNG header.
    std::vector<uint8_t> cut = image.fileBytes();
    cut.resize(cut.size() / 2);
    writeFile(path("cut.pcx"), cut);
    const ToolResult failed = runTool({"convert", path("cut.pcx").string(), "-"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(runTool({"convert", "-o", path("dir").string(), "-"}, piped).exitCode, 1);
}

}  // namespace
