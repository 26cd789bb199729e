// The tool's command line, run as a separate process: the module's
// location, usage errors, option bundling, help, version and manual.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "PngFile.h"
#include "SampleImages.h"
#include "ToolFixture.h"
#include "ToolRun.h"
#include "cli/CommandLine.h"

namespace fs = std::filesystem;

namespace {

using ToolTest = ToolFolderTest;

// A module that is missing or cannot be loaded is a failure of the run, exit code 1, not a usage
// error, which exits with 2. The message for a missing module also says which setting the path
// came from.
TEST_F(ToolTest, FindsTheModuleFromOptionOrEnvironment) {
    const std::string sample = samplePath(sampleNamed("mono"));
    EXPECT_EQ(runTool({"info", "--module", TARNPCX_MODULE_PATH, sample}).exitCode, 0);
    ToolRunOptions environment;
    environment.environment = {{"TARNPCX_MODULE", TARNPCX_MODULE_PATH}};
    EXPECT_EQ(runTool({"info", sample}, environment).exitCode, 0);

    const ToolResult missing = runTool({"info", "--module", path("nothing.so").string(), sample});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "tarnpcx: module " + path("nothing.so").string() + " (from --module) does not exist\n");
    // The sample exists, so the run gets past the existence check that stopped the case above and
    // fails at loading instead.
    environment.environment = {{"TARNPCX_MODULE", sample}};  // not a loadable module
    const ToolResult notModule = runTool({"info", sample}, environment);
    EXPECT_EQ(notModule.exitCode, 1);
    EXPECT_NE(notModule.err.find("cannot load module " + sample), std::string::npos) << notModule.err;
}

// Each case must exit with 2, print nothing to standard output and write exactly two lines to
// standard error: the complaint, then the pointer to --help. The test creates none of the files it
// names, so the complaint has to come from the arguments alone.
TEST(ToolCommandLine, UsageErrorsExitWithTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* message;  // the first line, when the case is about what it says
    };
    // In a bundle the first letter that does not fit is the one reported. info takes neither -q
    // nor -f, and -qf complains about -q; convert does take -f, so -fx complains about -x. A value
    // left out and a value given empty are told apart too, as the two messages for -o show.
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
        // An assertion, because lines[0] and lines[1] are read below. A wrong count ends the whole
        // test here, so the cases after it are not run.
        ASSERT_EQ(lines.size(), 2u) << result.err;
        if (c.message != nullptr) {
            EXPECT_EQ(lines[0], std::string("tarnpcx: ") + c.message);
        }
        EXPECT_EQ(lines[1], "Try 'tarnpcx --help'.");
    }
}

// In -fqj2, f and q take no value and j takes the rest of the word, so it reads as -f -q -j 2. The
// folder is likewise attached directly to -o.
TEST_F(ToolTest, ShortOptionsBundleAndTakeAttachedValues) {
    const samples::SampleImage& image = sampleNamed("mono");
    fs::create_directory(path("out"));
    // These three bytes are no PNG, so the picture check below can pass only if the conversion
    // replaced the file.
    writeFile(path("out/mono.png"), {'o', 'l', 'd'});
    const ToolResult result = runTool({"convert", "-fqj2", "-o" + path("out").string(), samplePath(image)});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");  // -q
    expectPngShowsSample(readPngFile(path("out/mono.png")), image);  // -f
    // Options may also follow the files.
    const ToolResult late = runTool({"convert", samplePath(image), "-o", path("late").string(), "-q"});
    ASSERT_EQ(late.exitCode, 0) << late.err;
    EXPECT_EQ(late.out, "");
    // The test never creates this folder, so the tool has to make it.
    EXPECT_TRUE(fs::exists(path("late/mono.png")));
}

TEST(ToolCommandLine, HelpAndVersion) {
    for (const char* flag : {"--help", "-h"}) {
        const ToolResult help = runTool({flag});
        EXPECT_EQ(help.exitCode, 0);
        // Searching backwards from position 0 can match only at the very start, so this checks how
        // the help begins and leaves the rest of the text open.
        EXPECT_EQ(help.out.rfind("Usage:\n  tarnpcx info [--json] [--palette [auto|builtin]] FILE...\n", 0), 0u) << help.out;
    }
    const ToolResult version = runTool({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("tarnpcx ", 0), 0u);
    EXPECT_EQ(linesOf(version.out).size(), 1u);
}

// Compares three sources that have to change together: the --help text, the manual page and the
// parser's option table. A new option or a changed list of commands in one of them fails here
// until the others follow.
TEST(ToolManual, HelpAndManualPageNameTheSameOptions) {
    std::ifstream in(TARNPCX_MANUAL_PATH);
    std::string manual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each of these marks is three characters long, hence the erase of 3. With the dashes below
    // unescaped as well, \fB\-\-force\fR becomes --force, the spelling the help uses.
    for (const char* markup : {"\\fB", "\\fR", "\\fI"}) {  // font changes
        for (std::size_t at = manual.find(markup); at != std::string::npos; at = manual.find(markup)) {
            manual.erase(at, 3);
        }
    }
    for (std::size_t at = manual.find("\\-"); at != std::string::npos; at = manual.find("\\-")) {
        manual.erase(at, 1);  // escaped dashes
    }
    // A manual that cannot be opened reads as an empty string, so the test stops here instead of
    // reporting each option as absent.
    ASSERT_FALSE(manual.empty());
    const std::string help = runTool({"--help"}).out;
    // Every long option of one is in the other.
    auto longOptions = [](const std::string& text) {
        std::set<std::string> names;
        // A name runs over letters, digits and dashes, so "--output-dir=DIR" gives "output-dir". A
        // bare "--" gives nothing, and repeated mentions count once because the names go into a
        // set.
        for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 1)) {
            std::size_t end = at + 2;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) {
                ++end;
            }
            if (end > at + 2 && text[at + 2] != '-') names.insert(text.substr(at + 2, end - at - 2));
        }
        return names;
    };
    // Descriptions and examples count too: a double-dash word anywhere in one text has to appear
    // in the other.
    EXPECT_EQ(longOptions(help), longOptions(manual));
    // Only the font escapes were removed from the manual, so its .B requests are still there to be
    // matched.
    for (const std::string& command : tarnpcx::commandNames()) {
        EXPECT_NE(help.find("tarnpcx " + command), std::string::npos) << command;
        EXPECT_NE(manual.find(".B tarnpcx " + command), std::string::npos) << command;
    }
    // Each option's entry, in both, names the commands the parser takes it
    // with (an option of every command names none).
    const auto commandsNamed = [](const std::string& entry) {
        // Finds commands as whole words in lower case. "info" inside "information" does not count
        // because a letter follows it, and a hyphen on either side rules a match out as well.
        std::set<std::string> named;
        for (const std::string& command : tarnpcx::commandNames()) {
            for (std::size_t at = entry.find(command); at != std::string::npos; at = entry.find(command, at + 1)) {
                const auto part = [&](std::size_t i) {
                    return i < entry.size() && (std::isalnum(static_cast<unsigned char>(entry[i])) || entry[i] == '-');
                };
                if ((at == 0 || !part(at - 1)) && !part(at + command.size())) named.insert(command);
            }
        }
        return named;
    };
    for (const tarnpcx::OptionInfo& option : tarnpcx::optionTable()) {
        // Gives "-o, --output-dir" for an option with a short name and just "--json" for one
        // without.
        const std::string spelled = (option.shortName != 0 ? std::string("-") + option.shortName + ", " : "") + "--" +
                                    option.longName;
        // The space after the name keeps an option from matching a longer one that starts the same
        // way.
        const std::size_t inHelp = help.find("  " + spelled + " ");
        // In the manual an entry's tag follows .TP on the next line, either as plain text once the
        // font escapes are gone or behind a .B request, so both forms are tried.
        std::size_t inManual = manual.find(".TP\n" + spelled);
        inManual = inManual != std::string::npos ? inManual : manual.find(".TP\n.B " + spelled);
        ASSERT_NE(inHelp, std::string::npos) << spelled;
        ASSERT_NE(inManual, std::string::npos) << spelled;
        const auto upTo = [](const std::string& text, std::size_t from, std::initializer_list<const char*> ends) {
            std::size_t end = text.size();
            // A mark that is not found gives npos, the largest value, so min ignores it. The entry
            // ends at the nearest mark, or at the end of the text if there is none.
            for (const char* mark : ends) end = std::min(end, text.find(mark, from));
            return text.substr(from, end - from);
        };
        const std::string helpEntry = upTo(help, inHelp + 1, {"\n  -", "\n\n"});
        // The match starts at this entry's own .TP, which is also an end mark. Stepping over its
        // three characters keeps the entry from coming out empty.
        const std::string manualEntry = upTo(manual, inManual + 3, {".TP", ".SH"});
        std::set<std::string> wanted(option.commands.begin(), option.commands.end());
        // An option that every command takes is expected to name none of them. For the others the
        // match is exact, so a description that mentions a further command in passing, as a
        // lower-case word, fails the test.
        if (wanted.size() == tarnpcx::commandNames().size()) wanted.clear();
        EXPECT_EQ(commandsNamed(helpEntry), wanted) << "--help on " << spelled;
        EXPECT_EQ(commandsNamed(manualEntry), wanted) << "the manual on " << spelled;
    }
}

}  // namespace
