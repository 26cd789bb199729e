// The tool's promises as Windows keeps them, on the Windows build run under
// Wine (TARNPCX_TEST_TOOL names it, TARNPCX_TEST_TOOL_WINDOWS says so), and
// names beyond ASCII on every build.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "PcxWriter.h"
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

// A Linux path as Windows under Wine names it: on drive Z:, with '\'.
std::string onDriveZ(const fs::path& path) {
    std::string name = "Z:" + path.string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// Where Wine keeps drive C: of its prefix.
fs::path driveC() {
    const char* prefix = std::getenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    return (prefix != nullptr ? fs::path(prefix) : fs::path(home != nullptr ? home : "") / ".wine") / "drive_c";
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

// Names as a Windows user types them: backslashes, drive letters, the
// "\\?\" form, any letter case and wildcards, in inputs and outputs,
// run in the test's folder. {Z} is that folder on drive Z:, {C} a folder of
// drive C:; made and absent are Linux paths under them ("Z/..", "C/..").
class WindowsNamesTest : public WindowsToolTest {
protected:
    void SetUp() override {
        WindowsToolTest::SetUp();
        if (IsSkipped()) return;
        driveFolder_ = driveC() / folder_.filename();
        fs::create_directories(driveFolder_);
    }
    void TearDown() override {
        if (!driveFolder_.empty()) fs::remove_all(driveFolder_);
        WindowsToolTest::TearDown();
    }

    std::string spelled(std::string text) const {
        const std::map<std::string, std::string> fields{
            {"{Z}", onDriveZ(folder_)}, {"{C}", "C:\\" + driveFolder_.filename().string()}};
        for (const auto& [field, value] : fields) {
            for (std::size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size())) {
                text.replace(at, field.size(), value);
            }
        }
        return text;
    }
    fs::path linuxPath(const std::string& name) const {
        return name.compare(0, 2, "C/") == 0 ? driveFolder_ / name.substr(2) : folder_ / name.substr(2);
    }

    fs::path driveFolder_;
};

TEST_F(WindowsNamesTest, BackslashesDrivesLetterCaseAndWildcards) {
    const std::vector<uint8_t> mono = fileBytes(sample("mono"));
    for (const char* name : {"pics/a.pcx", "pics/B.PCX", "pics/c.Pcx", "s1/pic.pcx", "s2/PIC.pcx"}) {
        fs::create_directories(path(name).parent_path());
        writeFile(path(name), mono);
    }
    writeFile(path("pics/note.txt"), {1, 2, 3});
    writeFile(path("book.dcx"), pcxwriter::writeDcx({mono, fileBytes(sample("rgb24"))}));
    fs::create_directory(driveFolder_ / "my.pages");
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string out;  // found in standard output, "" for any
        std::string err;  // standard error, whole
        std::vector<std::string> made;
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        // Wildcards, expanded in name order with letter case aside; not in OUT.
        {{"info", "pics\\*.pcx"}, 0, "pics\\a.pcx\n", "", {}, {}},
        {{"check", "-q", "{Z}\\PICS\\?.PCX", "book.dcx"}, 0, "", "", {}, {}},
        {{"convert", "-o", "w", "pics/*.pcx"}, 0, "pics/c.Pcx -> w\\c.png", "", {"Z/w/a.png", "Z/w/B.png", "Z/w/c.png"}, {}},
        {{"check", "pics\\*.gif", "pics\\a.pcx"}, 1, "", "tarnpcx: no file matches pics\\*.gif\n", {}, {}},
        {{"convert", "pics\\?.pcx", "one.png"}, 1, "",
         "tarnpcx: pics\\?.pcx matches 3 files, and convert IN OUT takes one: convert them with -o OUTDIR\n", {}, {}},
        {{"convert", "pics\\a*.pcx", "x*.png"}, 1, "", "tarnpcx: pics\\a.pcx: cannot write x*.png: No such file or directory\n",
         {}, {}},
        // Backslash and drive names of inputs and output folders.
        {{"convert", "-o", "{C}\\out", "pics\\a.pcx"}, 0, "pics\\a.pcx -> {C}\\out\\a.png\n", "", {"C/out/a.png"}, {}},
        {{"convert", "-o", "{C}\\out2", "{Z}\\pics\\B.PCX"}, 0, "", "", {"C/out2/B.png"}, {}},
        {{"convert", "-o", "\\\\?\\{C}\\qq\\r", "pics\\a.pcx"}, 0, "", "", {"C/qq/r/a.png"}, {}},
        {{"convert", "-o", "{C}/mixed", "{Z}\\pics/a.pcx"}, 0, "-> {C}/mixed/a.png\n", "", {"C/mixed/a.png"}, {}},
        {{"convert", "-o", "Q:\\nowhere", "pics\\a.pcx"}, 1, "",
         "tarnpcx: cannot create the folder Q:\\nowhere: there is no drive Q:\n", {}, {}},
        {{"convert", "--format", "png", "book.dcx", "{C}\\my.pages\\page"}, 0, "", "",
         {"C/my.pages/page-0001", "C/my.pages/page-0002"}, {"C/my-0001.pages"}},
        // Pictures to PCX (libspng and libnetpbm built from Debian's sources).
        {{"convert", "pics\\a.pcx", "{C}\\Shot.PNG"}, 0, "", "", {"C/Shot.PNG"}, {}},
        {{"convert", "--format", "ppm", "pics\\B.PCX", "{C}\\b.ppm"}, 0, "", "", {"C/b.ppm"}, {}},
        {{"convert", "-o", "{Z}\\PcxOut", "{C}\\shot.png"}, 0, "{C}\\shot.png -> {Z}\\PcxOut\\shot.pcx\n", "",
         {"Z/PcxOut/shot.pcx"}, {}},
        {{"convert", "-o", "pcx2", "{C}\\*.png", "{C}\\B.PPM"}, 0, "", "", {"Z/pcx2/Shot.pcx", "Z/pcx2/B.pcx"}, {}},
        {{"pack", "{C}\\book2.dcx", "{C}\\SHOT.png", "{C}\\*.ppm", "pics\\c.pcx"}, 0, "3 inputs -> {C}\\book2.dcx\n", "",
         {"C/book2.dcx"}, {}},
        // Two inputs whose outputs differ only in letter case are one file.
        {{"convert", "-o", "out", "-f", "s1\\pic.pcx", "s2\\PIC.pcx"}, 1, "",
         "tarnpcx: s2\\PIC.pcx: not converted: s1\\pic.pcx also goes to out\\PIC.png\ntarnpcx: 1 of 2 files failed\n",
         {"Z/out/pic.png"}, {}},
        // A device takes one page of a DCX, never new files beside it.
        {{"convert", "book.dcx", "NUL"}, 1, "",
         "tarnpcx: book.dcx: NUL is a device or pipe, which takes one picture, and this DCX container holds 2 pages: "
         "choose one with --page N\n",
         {}, {"Z/NUL-0001", "Z/NUL-0001.png"}},
        {{"convert", "--page", "2", "book.dcx", "nul"}, 0, "", "", {}, {"Z/nul"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        for (const std::string& arg : c.args) args.push_back(spelled(arg));
        SCOPED_TRACE(testing::PrintToString(args));
        ToolRunOptions here;
        here.workingFolder = folder_.string();
        const ToolResult result = runTool(args, here);
        EXPECT_EQ(result.exitCode, c.exit) << result.err;
        EXPECT_NE(result.out.find(spelled(c.out)), std::string::npos) << result.out;
        EXPECT_EQ(result.err, spelled(c.err));
        for (const std::string& name : c.made) EXPECT_TRUE(fs::is_regular_file(linuxPath(name))) << name;
        for (const std::string& name : c.absent) EXPECT_FALSE(fs::exists(linuxPath(name))) << name;
    }
    // Wildcards list in name order, letter case aside.
    const ToolResult listed = runTool({"info", "--json", spelled("{Z}\\pics\\*.pcx")});
    const std::size_t a = listed.out.find("a.pcx"), b = listed.out.find("B.PCX"), c = listed.out.find("c.Pcx");
    EXPECT_TRUE(a < b && b < c && c != std::string::npos) << listed.out;
}

// TARNPCX_MODULE read as UTF-16: a folder beyond ASCII loads the module;
// a missing one is said in one line.
TEST_F(WindowsToolTest, ModuleFromTheEnvironmentBeyondAscii) {
    const char* module = std::getenv("TARNPCX_TEST_TOOL_MODULE");
    if (module == nullptr) GTEST_SKIP() << "TARNPCX_TEST_TOOL_MODULE names the tool's module";
    const fs::path folder = path("modul-\u00e4\u00df-\u65e5");
    fs::create_directory(folder);
    fs::copy_file(module, folder / fs::path(module).filename());
    ToolRunOptions fromEnvironment;
    fromEnvironment.environment = {{"TARNPCX_MODULE", onDriveZ(folder)}};
    const ToolResult found = runTool({"info", sample("mono")}, fromEnvironment);
    EXPECT_EQ(found.exitCode, 0) << found.err;
    fromEnvironment.environment = {{"TARNPCX_MODULE", onDriveZ(folder) + "-fehlt"}};
    const ToolResult missing = runTool({"info", sample("mono")}, fromEnvironment);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "tarnpcx: module " + onDriveZ(folder) + "-fehlt (from TARNPCX_MODULE) does not exist\n");
}

// Wine keeps a file's DOS attributes in this extended attribute, as hex.
unsigned dosAttributes(const fs::path& file) {
    char text[32] = {};
    const ssize_t length = ::getxattr(file.c_str(), "user.DOSATTRIB", text, sizeof text - 1);
    return length > 0 ? static_cast<unsigned>(std::strtoul(text, nullptr, 16)) : 0;
}

// The temporary file is hidden while it is written, so that a hard kill
// leaves nothing in sight; the finished file is not.
TEST_F(WindowsToolTest, UnfinishedOutputIsHiddenTheFinishedIsNot) {
    constexpr unsigned kHidden = 0x2;
    writeSlowRgb(path("big.pcx"));
    fs::create_directory(path("out"));
    unsigned whileWritten = 0;
    ToolRunOptions interrupt;
    // Wine makes the file, then gives it its attributes: asked until it has.
    interrupt.interruptWhen = [&] {
        for (const fs::directory_entry& entry : fs::directory_iterator(path("out"))) {
            whileWritten = dosAttributes(entry.path());
        }
        return whileWritten != 0;
    };
    if (::setxattr(path("big.pcx").c_str(), "user.probe", "1", 1, 0) != 0) {
        GTEST_SKIP() << "no extended attributes here for Wine to keep them in";
    }
    runTool({"convert", path("big.pcx").string(), path("out/big.png").string()}, interrupt);
    EXPECT_EQ(whileWritten & kHidden, kHidden);
    ASSERT_EQ(runTool({"convert", sample("mono"), path("out/mono.png").string()}).exitCode, 0);
    EXPECT_EQ(dosAttributes(path("out/mono.png")) & kHidden, 0u);
}
