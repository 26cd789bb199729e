// The module's decoding paths against the byte-at-a-time rules in
// ReferenceDecoder, on random and malformed input of every image kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MemoryStream.h"
#include "PcxWriter.h"
#include "ReferenceDecoder.h"
#include "SyntheticImages.h"
#include "TarnFileAnalyzer.h"
#include "codec/PcxPackbitsCodec.h"
#include "reader/PcxFileReader.h"
#include "reader/PlaneConversion.h"

extern "C" TarnFileAnalyzer* newTarnFileAnalyzer();

namespace {

using Bytes = std::vector<uint8_t>;
using Random = std::mt19937;

int32_t pick(Random& random, int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random);
}

Bytes randomBytes(Random& random, std::size_t count) {
    Bytes bytes(count);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(pick(random, 0, 255));
    return bytes;
}

// Compressed streams with the token mixes that matter: literal spans of
// every length, single-byte and long runs, zero-length runs, markers whose
// value is itself >= 0xC0.
Bytes randomStream(Random& random, std::size_t tokens) {
    const int32_t style = pick(random, 0, 3);
    Bytes out;
    for (std::size_t t = 0; t < tokens; ++t) {
        const int32_t roll = pick(random, 0, 99);
        const int32_t runShare = style == 0 ? 10 : style == 1 ? 30 : style == 2 ? 60 : 90;
        if (roll < runShare) {
            const int32_t kind = pick(random, 0, 9);
            const int32_t length = kind == 0 ? 0 : kind < 6 ? pick(random, 1, 3) : pick(random, 4, 63);
            out.push_back(static_cast<uint8_t>(0xC0 | length));
            out.push_back(static_cast<uint8_t>(pick(random, 0, 255)));
        } else {
            const int32_t span = pick(random, 0, 9) == 0 ? pick(random, 16, 90) : pick(random, 1, 15);
            for (int32_t i = 0; i < span; ++i) out.push_back(static_cast<uint8_t>(pick(random, 0, 0xBF)));
        }
    }
    return out;
}

struct CodecState {
    int32_t runCount, runValue, available;
    std::ptrdiff_t offset;
    bool operator==(const CodecState& o) const {
        return runCount == o.runCount && runValue == o.runValue && available == o.available && offset == o.offset;
    }
};

std::string describe(const CodecState& s) {
    return "runCount " + std::to_string(s.runCount) + " runValue " + std::to_string(s.runValue) + " available " +
           std::to_string(s.available) + " offset " + std::to_string(s.offset);
}

// Rows fed the way the reader feeds them: the input grows in random steps
// and a starved line is resumed once more has arrived.
TEST(DifferentialCodec, ResumableLinesMatchTheByteRulesOnBothPaths) {
    Random random(20240611);
    for (int32_t round = 0; round < 2000; ++round) {
        const Bytes stream = randomStream(random, static_cast<std::size_t>(pick(random, 1, 400)));
        const int32_t rowBytes = pick(random, 0, 9) < 3 ? pick(random, 1, 40) : pick(random, 100, 700);
        const int32_t skipBytes = pick(random, 0, 3) == 0 ? pick(random, 1, 5) : 0;
        const SpanPath path = static_cast<SpanPath>(round % kSpanPathCount);
        SCOPED_TRACE("round " + std::to_string(round) + " rowBytes " + std::to_string(rowBytes) + " skip " +
                     std::to_string(skipBytes) + " path " + std::to_string(round % kSpanPathCount));

        PcxPackbitsCodec codec;
        if (!codec.setSpanPath(path)) continue;
        codec.setup(rowBytes * 8, 1);
        codec.setSkipBytes(skipBytes);
        reference::Codec expected;
        expected.rowBytes = rowBytes;
        expected.skipBytes = skipBytes;

        std::size_t limit = 0;
        auto feed = [&](const uint8_t* fromCodec, const uint8_t* fromReference) {
            limit = std::min(stream.size(), limit + static_cast<std::size_t>(pick(random, 1, 900)));
            codec.setInput(fromCodec, static_cast<int32_t>(stream.data() + limit - fromCodec));
            expected.setInput(fromReference, static_cast<int32_t>(stream.data() + limit - fromReference));
        };
        feed(stream.data(), stream.data());
        for (int32_t row = 0; row < 40; ++row) {
            const Bytes before = randomBytes(random, static_cast<std::size_t>(rowBytes));
            Bytes actualRow = before, expectedRow = before;
            codec.beginLine();
            expected.beginLine();
            for (;;) {
                const bool done = codec.continueLine(actualRow.data()) == PcxPackbitsCodec::LineStatus::Complete;
                ASSERT_EQ(done, expected.resumeLine(expectedRow.data())) << "row " << row;
                if (done || limit == stream.size()) break;
                feed(codec.inputPosition(), expected.input);
            }
            ASSERT_EQ(actualRow, expectedRow) << "row " << row;
            const CodecState actual{codec.runCount(), codec.runValue(), codec.available(),
                                    codec.inputPosition() - stream.data()};
            const CodecState wanted{expected.runCount, expected.runValue, expected.available,
                                    expected.input - stream.data()};
            ASSERT_EQ(actual, wanted) << "row " << row << ": " << describe(actual) << " vs " << describe(wanted);
        }
    }
}

TEST(DifferentialCodec, DecodeRowResultsMatchTheByteRules) {
    Random random(77);
    for (int32_t round = 0; round < 2000; ++round) {
        Bytes stream = randomStream(random, static_cast<std::size_t>(pick(random, 1, 200)));
        if (pick(random, 0, 2) == 0) stream.resize(static_cast<std::size_t>(pick(random, 0, int32_t(stream.size()))));
        if (pick(random, 0, 2) == 0) {
            // Input that ends in runs of nothing: a row stops short after bytes were stored ahead of it.
            for (int32_t i = pick(random, 30, 70); i > 0; --i) stream.insert(stream.end(), {0xC0, 0x5A});
        }
        const int32_t rowBytes = pick(random, 0, 1) == 0 ? pick(random, 1, 40) : pick(random, 128, 500);
        const int32_t skipBytes = pick(random, 0, 2) == 0 ? pick(random, 1, 4) : 0;
        SCOPED_TRACE("round " + std::to_string(round));

        PcxPackbitsCodec codec;
        if (!codec.setSpanPath(static_cast<SpanPath>(round % kSpanPathCount))) continue;
        codec.setup(rowBytes * 8, 1);
        codec.setSkipBytes(skipBytes);
        codec.setInput(stream.data(), static_cast<int32_t>(stream.size()));
        reference::Codec expected;
        expected.rowBytes = rowBytes;
        expected.skipBytes = skipBytes;
        expected.setInput(stream.data(), static_cast<int32_t>(stream.size()));
        for (int32_t row = 0; row < 12; ++row) {
            const Bytes before = randomBytes(random, static_cast<std::size_t>(rowBytes));
            Bytes actualRow = before, expectedRow = before;
            ASSERT_EQ(codec.decodeRow(actualRow.data()), expected.decodeRow(expectedRow.data())) << "row " << row;
            ASSERT_EQ(actualRow, expectedRow) << "row " << row;
            ASSERT_EQ(codec.runCount(), expected.runCount);
            ASSERT_EQ(codec.runValue(), expected.runValue);
            ASSERT_EQ(codec.available(), expected.available);
        }
    }
}

// A row that ends inside a block of input, with runs of nothing after its
// last byte: those runs belong to the next row, whatever path decodes it.
TEST(DifferentialCodec, RunsOfNothingAfterARowsLastByteStayForTheNextRow) {
    for (int32_t literals = 0; literals <= 60; literals += 2) {
        for (const bool endsInRun : {false, true}) {
            Bytes stream(static_cast<std::size_t>(literals), 0x21);
            if (endsInRun) stream.insert(stream.end(), {0xC3, 0xEE});
            const int32_t rowBytes = literals + (endsInRun ? 3 : 0);
            if (rowBytes == 0) continue;
            while (stream.size() < 64) stream.insert(stream.end(), {0xC0, 0x5A});
            stream.insert(stream.end(), 200, 0x33);
            SCOPED_TRACE("row of " + std::to_string(rowBytes) + (endsInRun ? " ending in a run" : ""));
            for (int32_t path = 0; path < kSpanPathCount; ++path) {
                PcxPackbitsCodec codec;
                if (!codec.setSpanPath(static_cast<SpanPath>(path))) continue;
                codec.setup(rowBytes * 8, 1);
                codec.setInput(stream.data(), static_cast<int32_t>(stream.size()));
                reference::Codec expected;
                expected.rowBytes = rowBytes;
                expected.setInput(stream.data(), static_cast<int32_t>(stream.size()));
                for (int32_t row = 0; row < 2; ++row) {
                    Bytes actualRow(static_cast<std::size_t>(rowBytes)), expectedRow(actualRow);
                    ASSERT_EQ(codec.decodeRow(actualRow.data()), expected.decodeRow(expectedRow.data()));
                    ASSERT_EQ(actualRow, expectedRow) << "path " << path << " row " << row;
                    ASSERT_EQ(codec.available(), expected.available) << "path " << path << " row " << row;
                }
            }
        }
    }
}

struct Layout {
    uint8_t bits, planes;
};
constexpr Layout kLayouts[] = {{1, 1}, {8, 1}, {8, 3}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {4, 1}, {1, 0}};

// A PCX file of a random layout and geometry, well formed or damaged.
Bytes randomFile(Random& random, std::string& what) {
    const Layout layout = kLayouts[pick(random, 0, int32_t(std::size(kLayouts)) - 1)];
    const int32_t sizeClass = pick(random, 0, 2);
    const int32_t width = sizeClass == 0 ? pick(random, 1, 40) : sizeClass == 1 ? pick(random, 41, 700)
                                                                                : pick(random, 701, 3000);
    const int32_t height = pick(random, 1, 7);
    pcxwriter::PcxSpec spec = pcxwriter::makeSpec(layout.bits, layout.planes, width, height);
    const int32_t fitting = (width * layout.bits + 7) / 8;
    const int32_t shape = pick(random, 0, 9);
    if (shape < 3) spec.bytesPerLine = fitting + pick(random, 1, 5);  // padding
    if (shape == 3) spec.bytesPerLine = std::max(1, fitting - pick(random, 1, 3));  // too short for the width
    spec.runsAcrossLines = pick(random, 0, 2) == 0;
    spec.runsOnly = pick(random, 0, 5) == 0;
    spec.trailer = false;

    const bool rgb = layout.bits == 8 && layout.planes == 3;
    const int32_t colours = layout.planes == 0 ? 2 : 1 << (layout.bits * (rgb ? 1 : layout.planes));
    Bytes pixels(static_cast<std::size_t>(width) * height * (rgb ? 3 : 1));
    const bool smooth = pick(random, 0, 1) == 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Smooth content gives runs; the rest is noise.
        pixels[i] = smooth && i > 0 && pick(random, 0, 3) != 0 ? pixels[i - 1]
                                                               : static_cast<uint8_t>(pick(random, 0, colours - 1));
    }
    Bytes file = pcxwriter::writePcx(spec, pixels);

    const int32_t damage = pick(random, 0, 5);
    if (damage == 1) {  // truncated anywhere in the data
        file.resize(static_cast<std::size_t>(pick(random, 128, int32_t(file.size()))));
    } else if (damage == 2) {  // corrupted bytes
        for (int32_t i = pick(random, 1, 8); i > 0 && file.size() > 128; --i) {
            file[static_cast<std::size_t>(pick(random, 128, int32_t(file.size()) - 1))] =
                static_cast<uint8_t>(pick(random, 0, 255));
        }
    } else if (damage == 3) {  // zero-length runs and stray markers inserted
        for (int32_t i = pick(random, 1, 6); i > 0; --i) {
            const auto at = file.begin() + pick(random, 128, int32_t(file.size()));
            file.insert(at, {static_cast<uint8_t>(pick(random, 0, 1) == 0 ? 0xC0 : pick(random, 0xC0, 0xFF)),
                             static_cast<uint8_t>(pick(random, 0, 255))});
        }
    } else if (damage == 4) {  // random bytes after the data
        const Bytes tail = randomBytes(random, static_cast<std::size_t>(pick(random, 1, 300)));
        file.insert(file.end(), tail.begin(), tail.end());
    }
    if (layout.bits == 8 && layout.planes == 1) {
        file.push_back(0x0C);
        file.insert(file.end(), 768, 0x11);
    }
    what = std::to_string(layout.bits) + "x" + std::to_string(layout.planes) + " width " + std::to_string(width) +
           " height " + std::to_string(height) + " bytesPerLine " + std::to_string(spec.bytesPerLine) + " damage " +
           std::to_string(damage) + (spec.runsAcrossLines ? " runs across lines" : "");
    return file;
}

// Reads every row, a few past the end, then restarts at row 0 and reads again,
// comparing rows and decoder state after each call.
void expectSameRows(const Bytes& file, Random& random) {
    reference::Reader expected;
    ASSERT_TRUE(expected.open(file));
    hostkit::MemoryStream stream(file, false);
    std::unique_ptr<TarnFileAnalyzer> analyzer(newTarnFileAnalyzer());
    std::unique_ptr<TarnFileReader> reader(analyzer->newReader(&stream));
    ASSERT_EQ(reader->open(0), 1);
    auto& actual = static_cast<PcxFileReader&>(*reader);

    const std::size_t rowSize = expected.outputBytes();
    constexpr std::size_t kGuard = 32;  // nothing may be written past the row
    const int32_t rows = expected.height() + 3;
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t y = 0; y < rows; ++y) {
            const Bytes before = randomBytes(random, rowSize + kGuard);
            Bytes actualRow = before, expectedRow = before;
            ASSERT_EQ(reader->readRow(y, actualRow.data()), 1);
            expected.readRow(y, expectedRow.data());
            ASSERT_EQ(actualRow, expectedRow) << "pass " << pass << " row " << y;
            PcxPackbitsCodec codec = actual.rowDecoder();  // available() is not const
            ASSERT_EQ(codec.runCount(), expected.codec().runCount) << "row " << y;
            ASSERT_EQ(codec.runValue(), expected.codec().runValue) << "row " << y;
            ASSERT_EQ(codec.available(), expected.codec().available) << "row " << y;
            ASSERT_EQ(actual.bufferedInput(), expected.bufferedInput()) << "row " << y;
        }
    }
}

TEST(DifferentialReader, RandomAndDamagedFilesOfEveryKindMatchTheByteRules) {
    Random random(5151);
    for (int32_t round = 0; round < 600; ++round) {
        std::string what;
        const Bytes file = randomFile(random, what);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + what);
        expectSameRows(file, random);
        if (HasFatalFailure()) return;
    }
}

// Every conversion set this processor runs, on lines of every shape,
// including planes too short for the width.
TEST(DifferentialConversion, EveryKernelSetMatchesTheByteRules) {
    const PlaneKernels* sets[4];
    const int32_t count = availablePlaneKernels(sets, 4);
    Random random(4242);
    for (int32_t round = 0; round < 3000; ++round) {
        const Layout layout = kLayouts[pick(random, 2, 7)];  // the kinds that convert
        const int32_t width = pick(random, 0, 1) == 0 ? pick(random, 1, 40) : pick(random, 41, 1200);
        const int32_t fitting = (width * layout.bits + 7) / 8;
        const int32_t bytesPerLine = std::max(1, fitting + pick(random, -3, 3));
        const int32_t lineBytes = bytesPerLine * layout.planes;
        const int32_t rowBytes = layout.planes > 1 ? lineBytes : std::min(fitting, lineBytes);
        const reference::LineShape shape{layout.bits, layout.planes, width, bytesPerLine, rowBytes};
        const Bytes line = randomBytes(random, static_cast<std::size_t>(lineBytes));
        const std::size_t outBytes = static_cast<std::size_t>(width) * (layout.planes == 3 ? 3 : 1) + 32;
        const Bytes before = randomBytes(random, outBytes);
        Bytes expected = before;
        reference::assembleRow(shape, line.data(), expected.data());
        for (int32_t s = 0; s < count; ++s) {
            SCOPED_TRACE(std::string(sets[s]->name) + " round " + std::to_string(round) + " " +
                         std::to_string(layout.bits) + "x" + std::to_string(layout.planes) + " width " +
                         std::to_string(width) + " bytesPerLine " + std::to_string(bytesPerLine));
            Bytes actual = before;
            if (layout.planes == 1) {
                sets[s]->unpack(line.data(), rowBytes, layout.bits, width, actual.data());
            } else if (layout.bits == 8) {
                sets[s]->interleave(line.data(), bytesPerLine, width, actual.data());
            } else {
                sets[s]->merge(line.data(), layout.planes, bytesPerLine, width, width / 8, 0x80u >> (width % 8),
                               actual.data());
            }
            ASSERT_EQ(actual, expected);
        }
    }
}

// Large synthetic pictures keep the vector paths busy for whole rows.
TEST(DifferentialReader, SyntheticPicturesMatchTheByteRules) {
    Random random(99);
    for (int k = 0; k <= static_cast<int>(pcxwriter::SyntheticKind::Packed2); ++k) {
        const auto kind = static_cast<pcxwriter::SyntheticKind>(k);
        SCOPED_TRACE(pcxwriter::syntheticKindName(kind));
        expectSameRows(pcxwriter::syntheticPcx(kind, 1531, 24), random);
    }
}

// The tests above compare whichever paths the build says the processor
// runs, so a build that quietly left one out (a compiler flag or processor
// name not matched) would still pass. The compiler's own processor check
// says which must be there.
#if defined(__GNUC__) || defined(__clang__)
TEST(DifferentialCoverage, EveryPathTheProcessorRunsIsBuiltAndCompared) {
    bool sse2 = false, ssse3 = false, avx2 = false, avx2Spans = false;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
#ifdef __SSE2__
    sse2 = true;  // the baseline
#endif
    ssse3 = __builtin_cpu_supports("ssse3");
    avx2 = __builtin_cpu_supports("avx2");
    avx2Spans = avx2 && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                __builtin_cpu_supports("popcnt");
#endif
    EXPECT_TRUE(spanPathAvailable(SpanPath::Portable));
    EXPECT_EQ(spanPathAvailable(SpanPath::Sse2), sse2);
    EXPECT_EQ(spanPathAvailable(SpanPath::Ssse3), ssse3);
    EXPECT_EQ(spanPathAvailable(SpanPath::Avx2), avx2Spans);

    std::vector<std::string> expected{"portable"};
    if (ssse3) expected.push_back("ssse3");
    if (avx2) expected.push_back("avx2");
    const PlaneKernels* sets[4];
    const int32_t count = availablePlaneKernels(sets, 4);
    std::vector<std::string> actual;
    for (int32_t s = 0; s < count; ++s) actual.push_back(sets[s]->name);
    EXPECT_EQ(actual, expected);
}
#endif

}  // namespace
