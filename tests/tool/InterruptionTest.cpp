// A stop against the moment an output is moved into place: before it the
// file it would replace survives and the tool says it removed its output;
// after it the output is finished, and the tool says nothing was removed.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "PcxWriter.h"
#include "ToolFixture.h"
#include "ToolRun.h"

namespace fs = std::filesystem;

namespace {

const std::vector<uint8_t> kOld{'o', 'l', 'd', '\n'};
const char* const kRemoved = "tarnpcx: interrupted; unfinished output removed\n";
const char* const kNothingRemoved = "tarnpcx: interrupted once every output was finished; nothing removed\n";

// Few values at random: slow to compress well.
std::vector<uint8_t> pixelsOf(std::size_t count, uint32_t state) {
    std::vector<uint8_t> bytes = noiseBytes(count, state);
    for (uint8_t& byte : bytes) byte &= 3;
    return bytes;
}

class InterruptionTest : public ToolFolderTest {
protected:
    // Hidden names are the tool's temporary files.
    std::set<std::string> hiddenNames() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            if (name[0] == '.') names.insert(name);
        }
        return names;
    }
};

struct CommitCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the scratch folder
    const char* output;
};

#if TARNPCX_TEST_HOOKS
TEST_F(InterruptionTest, StopOnEitherSideOfTheCommitTellsWhatHappened) {
    writeFile(path("in.pcx"), pcxwriter::writePcx(pcxwriter::makeSpec(8, 3, 40, 30), pixelsOf(3 * 40 * 30, 7)));
    std::string ppm = "P6\n40 30\n3\n";
    for (const uint8_t value : pixelsOf(3 * 40 * 30, 9)) ppm.push_back(static_cast<char>(value));
    writeFile(path("in.ppm"), std::vector<uint8_t>(ppm.begin(), ppm.end()));
    std::vector<CommitCase> cases = {
        {"PCX to PNG", {"convert", "--force", "@in.pcx", "@out.png"}, "out.png"},
        {"PCX to netpbm", {"convert", "--force", "@in.pcx", "@out.pam"}, "out.pam"},
        {"pack", {"pack", "--force", "@out.dcx", "@in.pcx"}, "out.dcx"},
    };
    // A build without picture input writes PCX from PCX only.
    if (TARNPCX_HAVE_PICTURES) {
        cases.push_back({"picture to PCX", {"convert", "--force", "@in.ppm", "@out.pcx"}, "out.pcx"});
        cases.push_back({"pack with a picture", {"pack", "--force", "@out.dcx", "@in.pcx", "@in.ppm"}, "out.dcx"});
    }
    for (const CommitCase& c : cases) {
        for (const bool after : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (after ? ", after the commit" : ", before the commit"));
            writeFile(path(c.output), kOld);
            fs::remove(path("held"));
            std::vector<std::string> args;
            for (const std::string& arg : c.args) {
                args.push_back(arg[0] == '@' ? path(arg.substr(1)).string() : arg);
            }
            ToolRunOptions hold;
            hold.environment = {{"TARNPCX_TEST_HOLD", (after ? "after:" : "before:") + path("held").string()}};
            hold.interruptWhen = [&] { return fs::exists(path("held")); };
            hold.interruptSignals = {SIGTERM};
            const ToolResult result = runTool(args, hold);
            if (after) {
                EXPECT_EQ(result.exitCode, 0) << result.signal << " " << result.err;
                EXPECT_EQ(result.err, kNothingRemoved);
                EXPECT_NE(result.out.find(" -> "), std::string::npos) << result.out;
                EXPECT_NE(fileBytes(path(c.output)), kOld);
            } else {
                EXPECT_EQ(result.signal, SIGTERM) << result.exitCode << " " << result.err;
                EXPECT_EQ(result.err, kRemoved);
                EXPECT_EQ(result.out, "");
                EXPECT_EQ(fileBytes(path(c.output)), kOld);
            }
            EXPECT_EQ(hiddenNames(), std::set<std::string>{});
        }
    }
}

// A stream keeps what it got: a stop cut short there says so, and does not
// claim to have removed anything.
TEST_F(InterruptionTest, StopOnAStreamSaysWhatItGotIsUnfinished) {
    writeFile(path("in.pcx"), pcxwriter::writePcx(pcxwriter::makeSpec(8, 3, 40, 30), pixelsOf(3 * 40 * 30, 7)));
    ToolRunOptions hold;
    hold.environment = {{"TARNPCX_TEST_HOLD", "rows:" + path("held").string()}};
    hold.interruptWhen = [&] { return fs::exists(path("held")); };
    hold.interruptSignals = {SIGTERM};
    const ToolResult result = runTool({"convert", path("in.pcx").string(), "-"}, hold);
    EXPECT_EQ(result.signal, SIGTERM) << result.exitCode << " " << result.err;
    EXPECT_EQ(result.err, "tarnpcx: interrupted; what went to standard output is unfinished (a stream keeps what it "
                          "got)\n");
}
#endif

// A signal at many points of a run, before, during and after the commit:
// whichever side it lands on, the outcome is one of the two that agree
// with themselves. Which one each point gives is the machine's business.
TEST_F(InterruptionTest, StopAnywhereGivesOneOfTheTwoOutcomes) {
    writeFile(path("slow.pcx"),
              pcxwriter::writePcx(pcxwriter::makeSpec(8, 3, 800, 600), pixelsOf(3 * 800 * 600, 2463534242u)));
    const std::vector<std::string> args = {"convert", "--force", "--level", "9", path("slow.pcx").string(),
                                           path("o.png").string()};
    // The finished picture, and the time a run takes here, to spread the
    // points over it (and past it).
    const auto start = std::chrono::steady_clock::now();
    const ToolResult clean = runTool(args);
    const auto runTime = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    const std::vector<uint8_t> finished = fileBytes(path("o.png"));
    constexpr int kPoints = 24;
    std::set<std::string> outcomes;
    for (int point = 0; point < kPoints; ++point) {
        SCOPED_TRACE("point " + std::to_string(point));
        writeFile(path("o.png"), kOld);
        const auto delay = runTime * point / (kPoints - 4);
        bool begun = false;
        std::chrono::steady_clock::time_point since;
        ToolRunOptions interrupt;
        interrupt.interruptSignals = {SIGTERM};
        // Counted from the temporary file's appearance: by then the tool
        // takes signals as it means to.
        interrupt.interruptWhen = [&] {
            if (!begun && (!hiddenNames().empty() || fileBytes(path("o.png")) != kOld)) {
                begun = true;
                since = std::chrono::steady_clock::now();
            }
            return begun && std::chrono::steady_clock::now() - since >= delay;
        };
        const ToolResult result = runTool(args, interrupt);
        const std::vector<uint8_t> now = fileBytes(path("o.png"));
        if (result.signal == SIGTERM) {
            outcomes.insert("removed");
            EXPECT_EQ(result.err, kRemoved);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(now, kOld) << "the old file is gone";
        } else {
            outcomes.insert("finished");
            EXPECT_EQ(result.exitCode, 0) << result.signal << " " << result.err;
            EXPECT_TRUE(result.err.empty() || result.err == kNothingRemoved) << result.err;
            EXPECT_NE(result.out.find(" -> "), std::string::npos) << result.out;
            EXPECT_EQ(now, finished) << "the output is not the whole picture";
        }
        EXPECT_EQ(hiddenNames(), std::set<std::string>{});
    }
    RecordProperty("outcomes", testing::PrintToString(outcomes));
}

}  // namespace
