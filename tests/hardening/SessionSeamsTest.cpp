// The hardening session judges the reader by what the host kit's image
// session records of it; a seam that tidied an answer up would hide a
// broken promise from every hardening test. A scripted reader pins them.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "ImageSession.h"
#include "MemoryStream.h"

namespace {

using hostkit::ImageSession;
using hostkit::kTagValueUnwritten;

// What the scripted reader answers and a log of what it was asked. Readers and analyzers hold it
// by reference, so it must outlive them and can be inspected after the session has used them.
struct Script {
    int32_t openAnswer = 1;
    int32_t rowAnswer = 1;
    // Per tag: the answer, and the value written (kTagValueUnwritten: none).
    std::map<int32_t, std::pair<int32_t, TarnTagValue>> tags;
    // In the order asked, repeats included, so a tag asked twice or out of turn shows.
    std::vector<int32_t> tagsAsked;
};

class ScriptedReader : public TarnFileReader {
public:
    explicit ScriptedReader(Script& script) : script_(script) {}
    TARN_DELETING_SLOT(ScriptedReader)

    int32_t open(int32_t) override { return script_.openAnswer; }
    void close() override {}
    int32_t readRow(int32_t, uint8_t*) override { return script_.rowAnswer; }
    int32_t getTag(int32_t tag, TarnTagValue* value) override {
        script_.tagsAsked.push_back(tag);
        const auto found = script_.tags.find(tag);
        if (found == script_.tags.end()) return 0;
        // Answer and value are independent here: a tag can be refused and still have its value
        // written, which a real reader should not do but the session must be able to report.
        if (found->second.second != kTagValueUnwritten) *value = found->second.second;
        return found->second.first;
    }

private:
    Script& script_;
};

class ScriptedAnalyzer : public TarnFileAnalyzer {
public:
    explicit ScriptedAnalyzer(Script& script) : script_(script) {}
    TARN_DELETING_SLOT(ScriptedAnalyzer)

    int32_t identify(TarnStream*, const char*) override { return 2; }
    // The caller takes ownership of the new reader; the script stays with the test.
    TarnFileReader* newReader(TarnStream*) override { return new ScriptedReader(script_); }
    const char* formatName() override { return "PCX"; }

private:
    Script& script_;
};

// The first tag scripts a refusal that writes 77, so a session that stopped at the first 0, or
// dropped the value of a refused tag, would fail here.
TEST(SessionSeams, EveryTagIsAskedAndRecordedAsAnsweredEvenAfterARefusal) {
    Script script;
    script.tags[kTagImageWidth] = {0, 77};                    // refused, yet wrote
    script.tags[kTagImageLength] = {2, 5};                    // neither 0 nor 1
    script.tags[kTagStripByteCounts] = {0, kTagValueUnwritten};  // refused quietly
    script.tags[kTagPaletteKind] = {1, 1};
    ScriptedAnalyzer analyzer(script);
    hostkit::MemoryStream stream(std::vector<uint8_t>(16, 0));
    ImageSession session;
    ASSERT_TRUE(session.makeReader(analyzer, stream));

    EXPECT_FALSE(session.readAttributes());
    // Compares the whole list, so order and number of questions must match kAttributeTags exactly.
    EXPECT_EQ(script.tagsAsked, std::vector<int32_t>(ImageSession::kAttributeTags.begin(), ImageSession::kAttributeTags.end()));
    for (const hostkit::TagAnswer& t : session.tagAnswers()) {
        // Tags without a script entry are refused and leave the value alone, hence 0 and
        // kTagValueUnwritten.
        const auto found = script.tags.find(t.tag);
        const int32_t answer = found == script.tags.end() ? 0 : found->second.first;
        const TarnTagValue value = found == script.tags.end() ? kTagValueUnwritten : found->second.second;
        EXPECT_EQ(t.answer, answer) << "tag " << t.tag;
        EXPECT_EQ(t.value, value) << "tag " << t.tag;
    }
    EXPECT_EQ(session.attributes().width, 0);  // nothing taken from a refused set
}

// Uses 2, which is neither failure nor success, so turning an answer into a bool on the way would
// change it to 1 and be caught.
TEST(SessionSeams, OpenAndRowAnswersPassThroughRaw) {
    Script script;
    script.openAnswer = 2;
    script.rowAnswer = 2;
    ScriptedAnalyzer analyzer(script);
    hostkit::MemoryStream stream(std::vector<uint8_t>(16, 0));
    ImageSession session;
    EXPECT_EQ(session.open(analyzer, stream), ImageSession::Opened::Refused);
    // The refused open above must leave the reader in place, or this would answer 0 instead of 2.
    EXPECT_EQ(session.openReader(), 2);
    uint8_t row[4] = {};
    EXPECT_EQ(session.rowAnswer(0, row), 2);
    // readRow is the judged form of rowAnswer: 2 is not success.
    EXPECT_FALSE(session.readRow(0, row));

    session.close();
    EXPECT_EQ(session.reader(), nullptr);
    // With the reader gone, the calls must answer 0 or false by themselves rather than reach
    // through a null pointer.
    EXPECT_EQ(session.openReader(), 0);
    EXPECT_EQ(session.rowAnswer(0, row), 0);
    EXPECT_FALSE(session.readAttributes());
}

}  // namespace
