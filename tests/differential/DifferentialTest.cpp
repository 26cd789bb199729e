// Every kernel set the processor runs against the portable one on real
// readers, and the portable kernels against the byte-at-a-time rules, on
// random and malformed input of every image kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ImageSession.h"
#include "MemoryStream.h"
#include "PcxFileReaderPeer.h"
#include "PcxWriter.h"
#include "ByteRules.h"
#include "SyntheticImages.h"
#include "TarnFileAnalyzer.h"
#include "PcxPackbitsCodec.h"
#include "ModuleExports.h"
#include "KernelSets.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Random = std::mt19937;

// The sets the tests compare: every one this build holds that the
// processor runs, portable first. The coverage test below makes sure none
// the processor has is missing.
std::vector<const KernelSet*> runnableKernelSets() {
    std::vector<const KernelSet*> sets;
    for (int32_t i = 0; i < builtKernelSetCount(); ++i) {
        if (processorRuns(builtKernelSet(i))) sets.push_back(&builtKernelSet(i));
    }
    return sets;
}

int32_t pick(Random& random, int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random);
}

Bytes randomBytes(Random& random, std::size_t count) {
    Bytes bytes(count);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(pick(random, 0, 255));
    return bytes;
}

// Compressed streams with the token mixes that matter: literal stretches of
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
            const int32_t stretch = pick(random, 0, 9) == 0 ? pick(random, 16, 90) : pick(random, 1, 15);
            for (int32_t i = 0; i < stretch; ++i) out.push_back(static_cast<uint8_t>(pick(random, 0, 0xBF)));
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
TEST(DifferentialCodec, ResumableLinesMatchTheByteRulesWithEveryKernelSet) {
    const std::vector<const KernelSet*> sets = runnableKernelSets();
    Random random(20240611);
    for (int32_t round = 0; round < 2000; ++round) {
        const Bytes stream = randomStream(random, static_cast<std::size_t>(pick(random, 1, 400)));
        const int32_t rowBytes = pick(random, 0, 9) < 3 ? pick(random, 1, 40) : pick(random, 100, 700);
        const int32_t skipBytes = pick(random, 0, 3) == 0 ? pick(random, 1, 5) : 0;
        const KernelSet& set = *sets[static_cast<std::size_t>(round) % sets.size()];
        SCOPED_TRACE("round " + std::to_string(round) + " rowBytes " + std::to_string(rowBytes) + " skip " +
                     std::to_string(skipBytes) + " kernels " + set.name);

        PcxPackbitsCodec codec;
        codec.setSpanDecoder(set.spans);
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

TEST(DifferentialCodec, DecodeRowResultsMatchTheByteRulesWithEveryKernelSet) {
    const std::vector<const KernelSet*> sets = runnableKernelSets();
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
        const KernelSet& set = *sets[static_cast<std::size_t>(round) % sets.size()];
        SCOPED_TRACE("round " + std::to_string(round) + " kernels " + set.name);

        PcxPackbitsCodec codec;
        codec.setSpanDecoder(set.spans);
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

// Decodes `rows` rows of `rowBytes` from the stream with the set's kernels
// and by the byte rules, into rows that held the same bytes before, and
// compares the rows, the run carried on and the input left after each.
void expectRowsAsTheByteRules(const KernelSet& set, const Bytes& stream, int32_t rowBytes, int32_t rows) {
    PcxPackbitsCodec codec;
    codec.setSpanDecoder(set.spans);
    codec.setup(rowBytes * 8, 1);
    codec.setInput(stream.data(), static_cast<int32_t>(stream.size()));
    reference::Codec expected;
    expected.rowBytes = rowBytes;
    expected.setInput(stream.data(), static_cast<int32_t>(stream.size()));
    for (int32_t row = 0; row < rows; ++row) {
        Bytes actualRow(static_cast<std::size_t>(rowBytes), 0xEE), expectedRow(actualRow);
        ASSERT_EQ(codec.decodeRow(actualRow.data()), expected.decodeRow(expectedRow.data()))
            << set.name << " row " << row;
        ASSERT_EQ(actualRow, expectedRow) << set.name << " row " << row;
        ASSERT_EQ(codec.runCount(), expected.runCount) << set.name << " row " << row;
        ASSERT_EQ(codec.runValue(), expected.runValue) << set.name << " row " << row;
        ASSERT_EQ(codec.available(), expected.available) << set.name << " row " << row;
    }
}

// A row that ends inside a block of input, with runs of nothing after its
// last byte: those runs belong to the next row, whatever kernels decode it.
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
            for (const KernelSet* set : runnableKernelSets()) {
                expectRowsAsTheByteRules(*set, stream, rowBytes, 2);
            }
        }
    }
}

// Rows of every length over a stream whose blocks mix literals, runs of one
// and two and longer runs, so that a row's end falls on every kind of byte
// inside a block: a literal, an escaped value, either byte of a run of two,
// inside or at the end of a longer run, before a run of nothing.
TEST(DifferentialCodec, ARowEndingAnywhereInABlockSplitsItsTokenAsTheByteRulesDo) {
    const Bytes unit = {0x11, 0xC1, 0xC7, 0x22, 0xC2, 0x33, 0x44, 0xC5, 0x55, 0xC0, 0x66, 0x77,
                        0xC2, 0xC9, 0x88, 0xC1, 0x99, 0xFF, 0x1E, 0xC2, 0x2D, 0xC3, 0xD0, 0x3C};
    Bytes stream;
    while (stream.size() < 1500) stream.insert(stream.end(), unit.begin(), unit.end());
    for (int32_t rowBytes = 1; rowBytes <= 130; ++rowBytes) {
        SCOPED_TRACE("rows of " + std::to_string(rowBytes));
        for (const KernelSet* set : runnableKernelSets()) {
            expectRowsAsTheByteRules(*set, stream, rowBytes, 6);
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
    const int32_t colors = layout.planes == 0 ? 2 : 1 << (layout.bits * (rgb ? 1 : layout.planes));
    Bytes pixels(static_cast<std::size_t>(width) * height * (rgb ? 3 : 1));
    const bool smooth = pick(random, 0, 1) == 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Smooth content gives runs; the rest is noise.
        pixels[i] = smooth && i > 0 && pick(random, 0, 3) != 0 ? pixels[i - 1]
                                                               : static_cast<uint8_t>(pick(random, 0, colors - 1));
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

// A reader of `file` as a host opens it, decoding with `set`; no reader
// when the module refuses the file.
struct OpenReader {
    hostkit::MemoryStream stream;
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer{newTarnFileAnalyzer()};
    hostkit::ImageSession session;
    TarnFileReader* reader = nullptr;

    OpenReader(const Bytes& file, const KernelSet& set) : stream(file, false) {
        if (session.open(*analyzer, stream) != hostkit::ImageSession::Opened::Yes || !session.readAttributes()) {
            return;
        }
        if (!PcxFileReaderPeer::forceKernels(*session.reader(), set)) {
            ADD_FAILURE() << "the processor does not run the " << set.name << " kernels";
            return;
        }
        reader = session.reader();
    }
};

// Reads every row, a few past the end, then restarts at row 0 and reads
// again, with each kernel set beside the portable one, comparing rows, run
// state and buffered input after each call.
void expectSameRows(const Bytes& file, Random& random) {
    const std::vector<const KernelSet*> sets = runnableKernelSets();
    OpenReader expected(file, portableKernelSet());
    ASSERT_NE(expected.reader, nullptr);
    const PcxFileReaderPeer expectedPeer(*expected.reader);
    std::vector<std::unique_ptr<OpenReader>> actual;
    for (std::size_t s = 1; s < sets.size(); ++s) {
        actual.push_back(std::make_unique<OpenReader>(file, *sets[s]));
        ASSERT_NE(actual.back()->reader, nullptr) << sets[s]->name;
    }

    const std::size_t rowSize = expected.session.rowBytes();
    constexpr std::size_t kGuard = 32;  // nothing may be written past the row
    const int32_t rows = static_cast<int32_t>(expected.session.attributes().height) + 3;
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t y = 0; y < rows; ++y) {
            const Bytes before = randomBytes(random, rowSize + kGuard);
            Bytes expectedRow = before;
            const int32_t expectedResult = expected.reader->readRow(y, expectedRow.data());
            PcxPackbitsCodec wanted = expectedPeer.rowDecoder();
            for (std::size_t s = 0; s < actual.size(); ++s) {
                SCOPED_TRACE(std::string(sets[s + 1]->name) + " pass " + std::to_string(pass) + " row " +
                             std::to_string(y));
                TarnFileReader& reader = *actual[s]->reader;
                Bytes actualRow = before;
                ASSERT_EQ(reader.readRow(y, actualRow.data()), expectedResult);
                ASSERT_EQ(actualRow, expectedRow);
                const PcxFileReaderPeer peer(reader);
                ASSERT_EQ(peer.kernelSet(), sets[s + 1]);
                PcxPackbitsCodec codec = peer.rowDecoder();
                ASSERT_EQ(codec.runCount(), wanted.runCount());
                ASSERT_EQ(codec.runValue(), wanted.runValue());
                ASSERT_EQ(codec.available(), wanted.available());
                ASSERT_EQ(peer.bufferedInput(), expectedPeer.bufferedInput());
            }
        }
    }
}

TEST(DifferentialReader, RandomAndDamagedFilesReadAlikeWithEveryKernelSet) {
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
    const std::vector<const KernelSet*> sets = runnableKernelSets();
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
        for (const KernelSet* set : sets) {
            SCOPED_TRACE(std::string(set->name) + " round " + std::to_string(round) + " " +
                         std::to_string(layout.bits) + "x" + std::to_string(layout.planes) + " width " +
                         std::to_string(width) + " bytesPerLine " + std::to_string(bytesPerLine));
            Bytes actual = before;
            if (layout.planes == 1) {
                set->unpack(line.data(), rowBytes, layout.bits, width, actual.data());
            } else if (layout.bits == 8) {
                set->interleave(line.data(), bytesPerLine, width, actual.data());
            } else {
                set->merge(line.data(), layout.planes, bytesPerLine, width, width / 8, 0x80u >> (width % 8),
                               actual.data());
            }
            ASSERT_EQ(actual, expected);
        }
    }
}

// Large synthetic pictures keep the vector paths busy for whole rows.
TEST(DifferentialReader, SyntheticPicturesReadAlikeWithEveryKernelSet) {
    Random random(99);
    for (int k = 0; k < pcxwriter::kSyntheticKinds; ++k) {
        const auto kind = static_cast<pcxwriter::SyntheticKind>(k);
        SCOPED_TRACE(pcxwriter::syntheticKindName(kind));
        expectSameRows(pcxwriter::syntheticPcx(kind, 1531, 24), random);
    }
}

// The tests above compare whichever sets the build says the processor
// runs, so a build that quietly left one out (a compiler flag or processor
// name not matched) would still pass. The compiler's own processor check
// says which must be there; the test names the sets that ran.
#if defined(__GNUC__) || defined(__clang__)
TEST(DifferentialCoverage, EverySetTheProcessorRunsIsBuiltAndCompared) {
    std::vector<std::string> expected{"portable"};
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
#ifdef __SSE2__
    expected.push_back("sse2");  // the baseline
#endif
    if (__builtin_cpu_supports("ssse3")) expected.push_back("ssse3");
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
        __builtin_cpu_supports("popcnt")) {
        expected.push_back("avx2");
#ifdef __x86_64__
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2")) {
            expected.push_back("avx512");
        }
#endif
    }
#endif
    std::vector<std::string> actual;
    std::string ran;
    for (const KernelSet* set : runnableKernelSets()) {
        actual.push_back(set->name);
        ran += std::string(ran.empty() ? "" : " ") + set->name;
    }
    EXPECT_EQ(actual, expected);
    RecordProperty("kernel_sets", ran);
    std::printf("kernel sets compared: %s\n", ran.c_str());

    // A set the processor lacks is refused, not quietly replaced.
    for (int32_t i = 0; i < builtKernelSetCount(); ++i) {
        const KernelSet& set = builtKernelSet(i);
        if (processorRuns(set)) continue;
        OpenReader reader(pcxwriter::syntheticPcx(pcxwriter::SyntheticKind::Packed2, 64, 2), portableKernelSet());
        ASSERT_NE(reader.reader, nullptr);
        EXPECT_FALSE(PcxFileReaderPeer::forceKernels(*reader.reader, set)) << set.name;
        EXPECT_EQ(PcxFileReaderPeer(*reader.reader).kernelSet(), &portableKernelSet()) << set.name;
    }
}
#endif

}  // namespace
