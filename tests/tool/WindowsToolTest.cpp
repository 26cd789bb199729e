// The tool's promises as Windows keeps them, on the Windows build run under
// Wine (TARNPCX_TEST_TOOL names it, TARNPCX_TEST_TOOL_WINDOWS says so), and
// names beyond ASCII on every build.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "SlowPicture.h"
#include "ToolFixture.h"
#include "ToolRun.h"

namespace fs = std::filesystem;

namespace {

bool windowsTool() {
    const char* windows = std::getenv("TARNPCX_TEST_TOOL_WINDOWS");
    return windows != nullptr && *windows != '\0';
}

std::string sample(const std::string& name) { return std::string(TARNPCX_SAMPLES_DIR) + "/" + name + ".pcx"; }

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// How a Windows process ends on Ctrl-C (STATUS_CONTROL_C_EXIT), as Wine
// hands its low byte to the parent.
constexpr int kInterruptedExit = 0xC000013A & 0xFF;

}  // namespace

class WindowsToolTest : public ToolFolderTest {
protected:
    void SetUp() override {
        if (!windowsTool()) {
            GTEST_SKIP() << "for the Windows build (TARNPCX_TEST_TOOL_WINDOWS)";
        }
        ToolFolderTest::SetUp();
    }
};

// Names the arguments, the files, the folders and the messages carry as
// they are, through UTF-16 on Windows.
TEST_F(ToolFolderTest, NamesBeyondAsciiAreReadWrittenAndShown) {
    const std::string name = "bild-\u00e4\u00f6\u00fc-\u0141\u00c6-\u65e5\u672c";
    const fs::path input = path(name + ".pcx");
    fs::copy_file(sample("mono"), input);

    const ToolResult info = runTool({"info", input.string()});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.out.rfind(input.string() + "\n", 0), 0u) << info.out;

    const ToolResult convert = runTool({"convert", input.string(), path(name + ".png").string()});
    EXPECT_EQ(convert.exitCode, 0) << convert.err;
    EXPECT_NE(convert.out.find(path(name + ".png").string()), std::string::npos) << convert.out;
    EXPECT_TRUE(fs::is_regular_file(path(name + ".png")));

    const fs::path folder = path("ausgabe-\u00e9\u00df");
    const ToolResult batch = runTool({"convert", "-o", folder.string(), input.string()});
    EXPECT_EQ(batch.exitCode, 0) << batch.err;
    EXPECT_EQ(namesIn(folder), std::set<std::string>{name + ".png"});

    const ToolResult check = runTool({"check", input.string()});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_NE(check.out.find(input.string()), std::string::npos) << check.out;

    const std::string missing = path("fehlt-\u00df.pcx").string();
    const ToolResult absent = runTool({"convert", missing, path("x.png").string()});
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_NE(absent.err.find(missing + ": cannot read: No such file or directory"), std::string::npos) << absent.err;
}

// A read-only file is not replaced, --force or not, as Windows keeps it;
// nothing is left beside it.
TEST_F(WindowsToolTest, ReadOnlyFilesAreNotReplaced) {
    const std::vector<uint8_t> kept{1, 2, 3};
    writeFile(path("kept.png"), kept);
    fs::permissions(path("kept.png"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const ToolResult forced = runTool({"convert", "--force", sample("mono"), path("kept.png").string()});
    EXPECT_EQ(forced.exitCode, 1);
    EXPECT_EQ(forced.err, "tarnpcx: " + sample("mono") + ": cannot write " + path("kept.png").string() +
                              ": Permission denied\n");
    EXPECT_EQ(fileBytes(path("kept.png")), kept);
    EXPECT_EQ(namesIn(folder_), std::set<std::string>{"kept.png"});

    // A file that may be written is replaced in place of it.
    fs::permissions(path("kept.png"), fs::perms::owner_write, fs::perm_options::add);
    const ToolResult writable = runTool({"convert", "--force", sample("mono"), path("kept.png").string()});
    EXPECT_EQ(writable.exitCode, 0) << writable.err;
    EXPECT_NE(fileBytes(path("kept.png")), kept);
    EXPECT_EQ(namesIn(folder_), std::set<std::string>{"kept.png"});
}

// Ctrl-C (Wine delivers a SIGINT to the process as CTRL_C_EVENT), once or
// again while the first is being handled, leaves no unfinished output.
TEST_F(WindowsToolTest, CtrlCLeavesNoPartialOutput) {
    writeSlowRgb(path("big.pcx"));
    fs::create_directory(path("out"));
    for (const std::vector<int>& signals : std::vector<std::vector<int>>{{SIGINT}, {SIGINT, SIGINT}}) {
        SCOPED_TRACE(signals.size());
        ToolRunOptions interrupt;
        interrupt.interruptWhen = [&] { return !fs::is_empty(path("out")); };  // the temporary file is there
        interrupt.interruptSignals = signals;
        const ToolResult result = runTool({"convert", path("big.pcx").string(), path("out/big.png").string()}, interrupt);
        // On a second Ctrl-C the tool removes what is unfinished and ends
        // itself at once, while its workers run; Wine carries that out now
        // and then as SIGKILL of the whole process (seen with a fresh Wine
        // prefix), or ends the process on a SIGINT it has not yet turned
        // into a console event. A real console has neither path; the output
        // must be gone either way.
        const bool endedByWine =
            signals.size() > 1 && (result.signal == SIGKILL || result.signal == SIGINT);
        if (!endedByWine) {
            EXPECT_EQ(result.exitCode, kInterruptedExit) << "signal " << result.signal << ": " << result.err;
        }
        EXPECT_TRUE(fs::is_empty(path("out"))) << testing::PrintToString(namesIn(path("out")));
    }
}

// A reader of standard output that has gone ends the run without a word and
// without unfinished output, as a broken pipe does on POSIX.
TEST_F(WindowsToolTest, BrokenPipeLeavesNoPartialOutput) {
    writeSlowRgb(path("big1.pcx"));
    fs::copy_file(path("big1.pcx"), path("big2.pcx"));
    ToolRunOptions closed;
    closed.outputToClosedPipe = true;
    const ToolResult result = runTool({"convert", "-j", "2", "-o", path("out").string(), sample("mono"),
                                       path("big1.pcx").string(), path("big2.pcx").string()},
                                      closed);
    EXPECT_EQ(result.exitCode, 128 + 13) << result.err;
    EXPECT_EQ(result.err, "");
    for (const std::string& name : namesIn(path("out"))) {
        EXPECT_NE(name[0], '.') << "unfinished output left: " << name;
    }
}
