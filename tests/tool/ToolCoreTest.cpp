// The tool's command line and failure wording, tested through its library
// where a process per case would only be slower.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "commands/Failure.h"
#include "options/OptionRules.h"
#include "platform/Paths.h"
#include "text/Text.h"

namespace {

using tarnpcx::Failure;
using tarnpcx::platform::PathStyle;

// Where each style's folder part ends, and what joining a name gives.
TEST(PathRules, SplitAndJoinAsEachSystemSpellsNames) {
    // The style is passed in rather than taken from the host, so both sets of rules are checked on
    // whichever system runs the test. `joined` keeps the whole of `path` and adds the name after
    // it; nothing is stripped first, so pics/a.pcx gives pics/a.pcx/a.png.
    struct Case {
        PathStyle style;
        const char* path;
        const char* folder;   // folderPart
        const char* joined;   // joinPath(path, "a.png")
        bool extension;       // the last name has one
    };
    const PathStyle posix = PathStyle::Posix, windows = PathStyle::Windows;
    // A Windows join repeats the separator the path used last: C:\x/out gets '/', C:\out gets a
    // backslash, and C:a.pcx, having none, gets a backslash too. A bare C: gets no separator,
    // because C:\a.png would name the drive's root instead of its current folder. A share such as
    // //host/share is a root, so its folder part is the whole of it. A dot counts as an extension
    // neither in a folder's name (my.pages/page) nor at the start of a name (.profile).
    const Case cases[] = {
        {posix, "pics/a.pcx", "pics/", "pics/a.pcx/a.png", true},
        {posix, "/a", "/", "/a/a.png", false},
        {posix, "out/", "out/", "out/a.png", false},
        {posix, "C:\\pics\\a.pcx", "", "C:\\pics\\a.pcx/a.png", true},  // a name with backslashes
        {posix, "my.pages/page", "my.pages/", "my.pages/page/a.png", false},
        {posix, ".profile", "", ".profile/a.png", false},
        {windows, "pics\\a.pcx", "pics\\", "pics\\a.pcx\\a.png", true},
        {windows, "C:\\out", "C:\\", "C:\\out\\a.png", false},
        {windows, "C:/out", "C:/", "C:/out/a.png", false},
        {windows, "C:\\x/out", "C:\\x/", "C:\\x/out/a.png", false},
        {windows, "C:a.pcx", "C:", "C:a.pcx\\a.png", true},
        {windows, "C:", "C:", "C:a.png", false},
        {windows, "C:\\x\\my.pages\\page", "C:\\x\\my.pages\\", "C:\\x\\my.pages\\page\\a.png", false},
        {windows, "\\\\?\\C:\\qq", "\\\\?\\C:\\", "\\\\?\\C:\\qq\\a.png", false},
        {windows, "\\\\?\\C:\\q/q.x", "\\\\?\\C:\\", "\\\\?\\C:\\q/q.x\\a.png", true},  // '/' is a letter there
        {windows, "\\\\?\\UNC\\host\\share", "\\\\?\\UNC\\host\\share", "\\\\?\\UNC\\host\\share\\a.png", false},
        {windows, "\\\\host\\share\\p.pcx", "\\\\host\\share\\", "\\\\host\\share\\p.pcx\\a.png", true},
        {windows, "//host/share", "//host/share", "//host/share/a.png", false},
        {windows, "\\\\.\\NUL", "\\\\.\\NUL", "\\\\.\\NUL\\a.png", false},
        {windows, "\\a.pcx", "\\", "\\a.pcx\\a.png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(tarnpcx::platform::folderPart(c.path, c.style), c.folder);
        EXPECT_EQ(tarnpcx::platform::joinPath(c.path, "a.png", c.style), c.joined);
        // Only the presence of an extension is compared, not the position where it starts.
        EXPECT_EQ(tarnpcx::platform::extensionStart(c.path, c.style) != std::string::npos, c.extension);
    }
}

using tarnpcx::FailureKind;

TEST(FailureWording, FillsTheTableAndLeadsWithThePage) {
    // The initializers give kind, detail, subject and page, in that order. Trailing fields left
    // out take their defaults, and then no "page N:" appears in the line; an empty input likewise
    // drops its own "name: " part, as the interrupted case shows.
    struct Case {
        Failure failure;
        const char* input;
        const char* line;
    };
    // Order matters in the SameOutput case: the detail is "{subject}.pcx" and the subject
    // "{detail}.png". Wording filled by repeated replacement over its own result would expand
    // those names again, so inserted text must not be searched for fields.
    const Case cases[] = {
        {{FailureKind::WriteFailed, "No space left on device", "out.png", 2}, "a.dcx",
         "tarnpcx: a.dcx: page 2: cannot write out.png: No space left on device"},
        {{FailureKind::OutputIsFolder, "", "pics"}, "a.pcx",
         "tarnpcx: a.pcx: cannot write pics: it is a folder (to convert into a folder use -o pics)"},
        {{FailureKind::Recovered, "damaged: the image data ends after 3 of 8 scan lines", "standard output"}, "a.pcx",
         "tarnpcx: a.pcx: damaged: the image data ends after 3 of 8 scan lines; wrote what it holds to standard "
         "output"},
        {{FailureKind::RunInterrupted}, "", "tarnpcx: interrupted; unfinished output removed"},
        // A name that looks like the wording's own fields stays as it is.
        {{FailureKind::SameOutput, "{subject}.pcx", "{detail}.png"}, "x",
         "tarnpcx: x: not converted: {subject}.pcx also goes to {detail}.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tarnpcx::failureLine(c.failure, c.input), c.line);
    }
}

struct ParseCase {
    // The words after the program's name, so an empty vector stands for the tool run with nothing
    // at all.
    std::vector<std::string> args;
    const char* error;  // "" when the line is valid
};

TEST(CommandLine, TellsEachMistakeInOneSentence) {
    // The files named here are not created, so each verdict must come from the words alone. A full
    // name wins over a longer one it begins: --palette beside --palette-file is refused for giving
    // two palettes, not as ambiguous. The double-dash form --j is a prefix of long names and so
    // ambiguous, while -j is an option of its own. Level 9 with -o is valid by itself, because a
    // PCX input then becomes PNG; adding --format pcx leaves it nothing to do and turns the same
    // line into a mistake.
    const ParseCase cases[] = {
        {{"info", "a.pcx"}, ""},
        {{"convert", "-j", "2", "-q", "-o", "out", "a.pcx", "b.pcx"}, ""},
        {{"convert", "--level=9", "a.pcx", "a.png"}, ""},
        {{}, "no command given"},
        {{"show", "a.pcx"}, "unknown command 'show'"},
        {{"info"}, "no input files given"},
        {{"info", "--force", "a.pcx"}, "option --force belongs to convert or pack, not info"},
        {{"convert", "--force=yes", "a.pcx", "a.png"}, "option --force takes no value"},
        {{"convert", "a.pcx", "-j"}, "option -j needs a value"},
        {{"convert", "--bogus", "a.pcx", "a.png"}, "unknown option '--bogus'"},
        {{"convert", "a.pcx"}, "convert takes IN OUT, or -o OUTDIR and input files"},
        {{"convert", "a.png", "b.PCX"}, ""},
        {{"pack", "--palette", "standard", "--palette-file", "p.png", "a.dcx", "a.png"},
         "options --palette standard and --palette-file each give the palette: choose one"},
        {{"convert", "a.pcx", ""}, "the output file name is empty"},
        {{"info", "-", "a.pcx", "-"}, "standard input can be read only once, but '-' is named 2 times"},
        {{"convert", "-", "-"}, ""},
        // Prefixes: unique ones are the option, shared ones are named.
        {{"convert", "--forc", "a.pcx", "a.png"}, ""},
        {{"convert", "--fo", "a.pcx", "a.png"}, "option '--fo' is ambiguous: it may be --force or --format"},
        {{"convert", "--pa=auto", "a.pcx", "a.png"},
         "option '--pa' is ambiguous: it may be --page, --palette or --palette-file"},
        {{"convert", "--j", "2", "a.pcx", "a.png"}, "option '--j' is ambiguous: it may be --json or --jobs"},
        {{"info", "--m", "x", "a.pcx"}, "option '--m' is ambiguous: it may be --max-pixels or --module"},
        // What the output's name leaves the run to do.
        {{"convert", "--pcx-kind", "8bit", "a.pcx", "a.png"},
         "option --pcx-kind does nothing for PCX to PNG: it serves PNG/netpbm to PCX"},
        {{"convert", "--pcx-kind", "8bit", "a.png", "-"}, ""},
        {{"convert", "--pcx-kind", "8bit", "--format", "pgm", "a.png", "-"},
         "option --pcx-kind does nothing for PCX to netpbm: it serves PNG/netpbm to PCX"},
        {{"convert", "--level", "9", "-o", "out", "--format", "pcx", "a.pcx"},
         "option --level does nothing for PCX to PCX or PNG/netpbm to PCX: it serves PCX to PNG"},
        {{"convert", "--level", "9", "-o", "out", "a.pcx"}, ""},
        {{"info", "--palette", "standard", "a.pcx"},
         "option --palette standard does nothing for info: it serves PNG/netpbm to PCX or pictures written as PCX pages"},
        {{"pack", "--level", "9", "a.dcx", "a.pcx"}, "option --level belongs to convert, not pack"},
    };
    for (const ParseCase& c : cases) {
        const tarnpcx::ParsedCommandLine parsed = tarnpcx::parseCommandLine(c.args);
        // Joined only for the failure message, so that a failing case can be told from the others
        // by its words.
        std::string line;
        for (const std::string& arg : c.args) line += " " + arg;
        EXPECT_EQ(parsed.error, c.error) << "tarnpcx" << line;
    }
}

// An option the rules do not hold would belong to every command and never
// be refused; a word they do not tell apart would serve whatever the option does.
TEST(CommandLine, EveryOptionAndWordHasItsRule) {
    for (const tarnpcx::OptionInfo& option : tarnpcx::optionTable()) {
        // These two are exempt from both checks below, so a missing rule for them goes unnoticed
        // here.
        if (option.longName == "help" || option.longName == "version") {
            continue;
        }
        // The tasks come back as a set of bits, and zero means that no rule names the option.
        EXPECT_NE(tarnpcx::tasksOfOption(option.longName), 0u) << "--" << option.longName;
        // With all bits set in the mask, a word is returned if it serves any task at all, so the
        // list holds every word the rules know for this option.
        const std::vector<std::string> ruled = tarnpcx::wordsServing(option.longName, ~0u);
        if (option.value == tarnpcx::OptionValue::OptionalWord) {
            for (const std::string& word : option.words) {
                // Checked in one direction: each word of the option table must be known to the
                // rules. A word known only to the rules is not caught here.
                EXPECT_NE(std::find(ruled.begin(), ruled.end(), word), ruled.end()) << "--" << option.longName << " " << word;
            }
        } else {
            // Options without a fixed list of words must have no word rules.
            EXPECT_TRUE(ruled.empty()) << "--" << option.longName;
        }
    }
}

TEST(Text, NamesWithControlCharactersAreQuotedAsLsQuotesThem) {
    // A name without control characters or quotes stays bare, even with a space in it. Otherwise
    // plain runs go into '...' and control characters into $'...', which a shell joins back into
    // one word. For a, newline, b.pcx that is 'a', then $'\n', then 'b.pcx'. Neighbouring control
    // characters share one $'...', a name that begins with one starts with an empty '', and an
    // apostrophe closes the quotes, stands escaped and opens them again.
    const std::pair<std::string, std::string> cases[] = {
        {"plain name.pcx", "plain name.pcx"},
        {"a\nb.pcx", "'a'$'\\n''b.pcx'"},
        {"\033[31mred\033[0m.pcx", "''$'\\033''[31mred'$'\\033''[0m.pcx'"},
        {"it's\t\t.pcx", "'it'\\''s'$'\\t\\t''.pcx'"},
    };
    for (const auto& [name, shown] : cases) {
        EXPECT_EQ(tarnpcx::escapedName(name), shown);
    }
}

TEST(CommandLine, OptionsMayStandAnywhereAndTheExtensionNamesTheFormat) {
    // The first word that is not an option is taken as the command, so a.pcx is refused even
    // though convert follows it.
    const tarnpcx::ParsedCommandLine parsed =
        tarnpcx::parseCommandLine({"a.pcx", "--recover", "convert", "--", "-odd.pcx", "B.PPM"});
    ASSERT_EQ(parsed.error, "unknown command 'a.pcx'");
    // Options may come before the command as well as after it. The "--" is what makes -odd.pcx a
    // file; without it the word would begin like the option -o.
    const tarnpcx::ParsedCommandLine moved =
        tarnpcx::parseCommandLine({"--recover", "convert", "--page", "3", "--", "-odd.pcx", "B.PPM"});
    ASSERT_EQ(moved.error, "");
    const tarnpcx::Options& o = moved.options;
    EXPECT_EQ(o.command, tarnpcx::Command::Convert);
    EXPECT_TRUE(o.recover);
    EXPECT_EQ(o.page, 3);
    // Taken from the last file, B.PPM, whose extension counts in capitals too.
    EXPECT_EQ(o.format, tarnpcx::OutputFormat::Ppm);
    // The output is still the last entry of the list at this point, and the "--" itself is not
    // kept.
    EXPECT_EQ(o.files, (std::vector<std::string>{"-odd.pcx", "B.PPM"}));
}

}  // namespace
