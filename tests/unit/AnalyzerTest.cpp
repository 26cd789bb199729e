/*
 * Drives the module's entry function and the analyzer it hands out, as a host would, over a
 * MemoryStream that records every call made to it. The tests therefore check both the answers and
 * the exact stream traffic behind them. An analyzer comes from newTarnFileAnalyzer() and a reader
 * from its newReader(); each is held in a unique_ptr that gives it back through TarnReleaser.
 * identify() consumes bytes from wherever the stream stands, so the order of calls on one stream
 * matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "MemoryStream.h"
#include "TarnFileAnalyzer.h"
#include "ModuleExports.h"

namespace {

using hostkit::MemoryStream;
using hostkit::StreamCall;

TEST(ModuleEntry, IdentifiesItself) {
    EXPECT_STREQ(moduleIdentify(0), "TARN Image File Service");
    EXPECT_STREQ(moduleIdentify(1), "TARN Image File Reader");
    // Any index other than 0 and 1 gives null, negative ones included.
    for (int32_t other : {2, -1, 100, INT32_MIN}) {
        EXPECT_EQ(moduleIdentify(other), nullptr) << other;
    }
}

TEST(PcxFileAnalyzer, DescribesTheFormat) {
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(newTarnFileAnalyzer());
    ASSERT_NE(analyzer, nullptr);
    EXPECT_STREQ(analyzer->formatName(), "PCX");
    EXPECT_STREQ(analyzer->description(), "ZSoft PC Paintbrush Reader");
    const char* const* extensions = analyzer->extensions();
    ASSERT_NE(extensions, nullptr);
    // The list ends with a null pointer, which is how a caller finds its length.
    EXPECT_STREQ(extensions[0], "pcx");
    EXPECT_EQ(extensions[1], nullptr);
    const char* notice = analyzer->copyright();
    ASSERT_NE(notice, nullptr);
    EXPECT_NE(std::strchr(notice, '\n'), nullptr) << "two lines";
    EXPECT_NE(std::strstr(notice, "7.0.0"), nullptr) << "the version is visible to hosts";
    EXPECT_EQ(analyzer->reserved4(1), nullptr);
    EXPECT_EQ(analyzer->reserved6(), 0);
    EXPECT_EQ(analyzer->reserved10(1, 2), 0);
    EXPECT_EQ(analyzer->reserved14(1), 0);
}

// One call of identify(): the stream's whole content, the format name asked for (null for no
// restriction), the answer (2 for a match, 0 for none) and whether the stream is read at all.
struct IdentifyCase {
    std::vector<uint8_t> head;
    const char* name;
    int32_t expected;
    bool reads;
};

TEST(PcxFileAnalyzer, IdentifyDecisions) {
    // A match needs 0x0A first, then 0, 2, 3 or 5 (1 and 4 are refused), then 1, and a fourth byte
    // of any value. A name has to equal "PCX" exactly, case included; an empty name is a mismatch,
    // not the same as null.
    const IdentifyCase cases[] = {
        {{0x0A, 0x05, 0x01, 0x08}, nullptr, 2, true},
        {{0x0A, 0x00, 0x01, 0x08}, nullptr, 2, true},
        {{0x0A, 0x02, 0x01, 0x01}, nullptr, 2, true},
        {{0x0A, 0x03, 0x01, 0x01}, nullptr, 2, true},
        {{0x0A, 0x05, 0x01, 0xFF}, nullptr, 2, true},  // bits per pixel is not looked at
        {{0x0A, 0x04, 0x01, 0x08}, nullptr, 0, true},
        {{0x0A, 0x01, 0x01, 0x08}, nullptr, 0, true},
        {{0x0A, 0x05, 0x00, 0x08}, nullptr, 0, true},
        {{0x0B, 0x05, 0x01, 0x08}, nullptr, 0, true},
        {{0x0A, 0x05, 0x01}, nullptr, 0, true},  // only three bytes
        {{}, nullptr, 0, true},
        {{0x0A, 0x05, 0x01, 0x08}, "PCX", 2, true},
        {{0x0A, 0x05, 0x01, 0x08}, "pcx", 0, false},
        {{0x0A, 0x05, 0x01, 0x08}, "PC", 0, false},
        {{0x0A, 0x05, 0x01, 0x08}, "", 0, false},
        {{0x0A, 0x05, 0x01, 0x08}, "PCXX", 0, false},
    };
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(newTarnFileAnalyzer());
    for (const IdentifyCase& c : cases) {
        MemoryStream stream(c.head);
        EXPECT_EQ(analyzer->identify(&stream, c.name), c.expected)
            << hostkit::describe(stream.calls()) << " name " << (c.name ? c.name : "(null)");
        if (c.reads) {
            // identify reads four bytes where the stream stands, nothing else.
            const std::vector<StreamCall> expected{
                {StreamCall::Op::Read, 4, 0, static_cast<int64_t>(std::min<size_t>(4, c.head.size()))}};
            // Four bytes are asked for even when fewer are there: the three-byte head is recorded
            // as a read of 4 that returned 3, the empty one as returning 0.
            EXPECT_EQ(stream.calls(), expected) << hostkit::describe(stream.calls());
        } else {
            // A wrong name is turned down before any read, so the stream position is unchanged.
            EXPECT_TRUE(stream.calls().empty()) << hostkit::describe(stream.calls());
        }
    }
}

// identify() does not rewind, even after a mismatch: the first call uses up bytes 0 to 3 and the
// second judges bytes 4 to 7. A caller that wants to read the file afterwards has to seek back
// itself.
TEST(PcxFileAnalyzer, SuccessiveIdentifyCallsTestSuccessiveGroups) {
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(newTarnFileAnalyzer());
    MemoryStream stream({0x0B, 0x05, 0x01, 0x08, 0x0A, 0x05, 0x01, 0x08});
    EXPECT_EQ(analyzer->identify(&stream, nullptr), 0);
    EXPECT_EQ(analyzer->identify(&stream, nullptr), 2);
    EXPECT_EQ(stream.position(), 8);
}

TEST(PcxFileAnalyzer, NewReaderDoesNotTouchTheStream) {
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(newTarnFileAnalyzer());
    MemoryStream stream({0x0A, 0x05, 0x01, 0x08});
    std::unique_ptr<TarnFileReader, TarnReleaser> reader(analyzer->newReader(&stream));
    ASSERT_NE(reader, nullptr);
    analyzer.reset();  // a reader does not depend on the analyzer that made it
    // The reader is destroyed before the calls are checked, so the check covers its destruction as
    // well as its creation.
    reader.reset();
    EXPECT_TRUE(stream.calls().empty()) << hostkit::describe(stream.calls());
}

}  // namespace
