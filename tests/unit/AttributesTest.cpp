/*
 * Checks what a reader tells its host apart from decoded pixels: tag values, the raw compressed
 * strip and the calls relayed to the stream. Each test builds a small PCX file in memory with
 * pcxwriter and wraps it in a ReaderHarness, whose stream records every call. Tags and strips are
 * asked for after open() has returned 1, while the host relays are tried without opening. Where
 * stream traffic matters after an open, clearCalls() first drops what opening recorded.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PcxWriter.h"
#include "ReaderHarness.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A PCX layout and the tags expected for it. bytesPerLine counts one plane, so an Rgb24 row of 8
// pixels takes 3 * 8 bytes.
struct TagCase {
    const char* name;
    uint8_t bits, planes;
    int32_t width, bytesPerLine;
    TarnTagValue bitsPerSample, photometric, samplesPerPixel;
    bool stripOffered, colorMap;
};

TEST(ReaderAttributes, AnswersPerKind) {
    // The strip is offered only for Mono and Indexed8, whose stored rows already match the
    // reported samples without padding. MonoPadded has 4 bytes where 16 pixels need 2, and Packed2
    // is stored in 2 bits but reported as 8.
    const TagCase cases[] = {
        {"Mono", 1, 1, 16, 2, 1, 1, 1, true, false},
        {"MonoPadded", 1, 1, 16, 4, 1, 1, 1, false, false},
        {"EmptyRows", 1, 0, 16, 2, 0, 3, 1, false, false},
        {"Packed2", 2, 1, 8, 2, 8, 3, 1, false, true},
        {"Packed4", 4, 1, 4, 2, 8, 3, 1, false, true},
        {"Indexed8", 8, 1, 8, 8, 8, 3, 1, true, true},
        {"Indexed8Padded", 8, 1, 8, 9, 8, 3, 1, false, true},
        {"Planar2", 1, 2, 8, 1, 8, 3, 1, false, true},
        {"Planar4", 1, 4, 8, 1, 8, 3, 1, false, true},
        {"Rgb24", 8, 3, 8, 8, 8, 2, 3, false, true},
    };
    for (const TagCase& c : cases) {
        const pcxwriter::PcxSpec spec = pcxwriter::makeSpec(c.bits, c.planes, c.width, 3, c.bytesPerLine);
        const Bytes lines(static_cast<size_t>(c.bytesPerLine) * c.planes * 3, 0x21);
        const Bytes file = pcxwriter::writePcxFromScanlines(spec, lines);
        ReaderHarness h(file);
        ASSERT_EQ(h.open(), 1) << c.name;
        h.stream.clearCalls();
        EXPECT_EQ(h.tag(kTagImageWidth), c.width) << c.name;
        EXPECT_EQ(h.tag(kTagImageLength), 3) << c.name;
        EXPECT_EQ(h.tag(kTagBitsPerSample), c.bitsPerSample) << c.name;
        EXPECT_EQ(h.tag(kTagPhotometric), c.photometric) << c.name;
        EXPECT_EQ(h.tag(kTagSamplesPerPixel), c.samplesPerPixel) << c.name;
        // This tag's value is an address carried in an integer, here of a C string; the strip byte
        // count below is likewise the address of an int32_t.
        EXPECT_STREQ(reinterpret_cast<const char*>(h.tag(kTagCompression)), "ZSOFT PACKBITS") << c.name;
        EXPECT_EQ(h.tag(kTagColorMap) != 0, c.colorMap) << c.name;

        // A marker value, to show that a refused tag leaves the caller's variable alone.
        TarnTagValue strip = 99;
        EXPECT_EQ(h.tag(kTagStripByteCounts, strip), c.stripOffered) << c.name;
        if (c.stripOffered) {
            // The strip is the file without its 128-byte header and, for 8-bit single-plane files,
            // without the 769 bytes at the end: one marker byte and 256 palette entries of three
            // bytes.
            const int32_t trailer = (c.bits == 8 && c.planes == 1) ? 769 : 0;
            EXPECT_EQ(*reinterpret_cast<const int32_t*>(strip), static_cast<int32_t>(file.size()) - 128 - trailer);
        } else {
            EXPECT_EQ(strip, 99) << c.name;
        }
        EXPECT_TRUE(h.stream.calls().empty()) << "getTag never touches the stream";
    }
}

TEST(ReaderAttributes, UnsupportedTagsLeaveTheSlot) {
    pcxwriter::PcxSpec spec;
    ReaderHarness h(pcxwriter::writePcx(spec, {0}));
    ASSERT_EQ(h.open(), 1);
    // For an unsupported tag getTag() returns 0 and does not write to the slot, so the caller's
    // 4242 survives.
    for (int32_t tag : {0, 255, 260, 261, 273, 278, 321, 16651, -1, -256, INT32_MIN}) {
        TarnTagValue value = 4242;
        EXPECT_EQ(h.reader->getTag(tag, &value), 0) << tag;
        EXPECT_EQ(value, 4242) << tag;
    }
}

TEST(ReaderAttributes, ReadStripCopiesTheCompressedData) {
    const pcxwriter::PcxSpec spec = pcxwriter::makeSpec(1, 1, 16, 1);
    Bytes file = pcxwriter::writeHeader(spec);
    // Leaves 1000 - 128 = 872 bytes after the header. They need not be a valid picture, because
    // readStrip() passes them on undecoded.
    file.resize(1000, 0x42);
    ReaderHarness h(file);
    ASSERT_EQ(h.open(), 1);
    h.stream.clearCalls();
    Bytes strip(872, 0);
    // Strip number 5 succeeds and reads from offset 128, right after the header.
    EXPECT_EQ(h.reader->readStrip(5, strip.data()), 1);
    EXPECT_EQ(strip, Bytes(872, 0x42));
    using hostkit::StreamCall;
    EXPECT_EQ(h.stream.calls(), (std::vector<StreamCall>{{StreamCall::Op::Seek, 128, 0, 128},
                                                        {StreamCall::Op::Read, 872, 0, 872}}));

    // readStrip() seeks first and reads second, so the added 1 passes over the seek and makes the
    // read come up short.
    h.stream.injectFault(h.stream.callCount() + 1, hostkit::MemoryStream::Fault::Short);
    EXPECT_EQ(h.reader->readStrip(0, strip.data()), 0) << "a short read is a failure";
}

// Nothing is opened here: hostQuery() returns the stream's own answer, 7, and hostNotify() reaches
// the stream as well, each as exactly one recorded call.
TEST(ReaderAttributes, HostRelaysReachTheStreamInEveryState) {
    pcxwriter::PcxSpec spec;
    ReaderHarness h(pcxwriter::writePcx(spec, {0}));
    EXPECT_EQ(h.reader->hostQuery(), 7);
    h.reader->hostNotify();
    using hostkit::StreamCall;
    EXPECT_EQ(h.stream.calls(), (std::vector<StreamCall>{{StreamCall::Op::Query, 0, 0, 7}, {StreamCall::Op::Notify}}));
    EXPECT_EQ(h.reader->reserved6(), 0);
    EXPECT_EQ(h.reader->reserved13(1, 2, 3), 0);
    const TarnWordPair pair = h.reader->reserved16();
    EXPECT_EQ(pair.first, 0);
    EXPECT_EQ(pair.second, 0);
}

}  // namespace
