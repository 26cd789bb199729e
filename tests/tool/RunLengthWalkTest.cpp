// The tool's count of decoded bytes, which decides whether a file is whole,
// against the encoder the test files come from.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "PcxWriter.h"
#include "input/RunLengthWalk.h"

namespace {

uint64_t walkInPieces(const std::vector<uint8_t>& data, std::size_t piece) {
    tarnpcx::RunLengthWalk walk;
    for (std::size_t at = 0; at < data.size(); at += piece) {
        walk.feed(data.data() + at, std::min(piece, data.size() - at));
    }
    return walk.decodedBytes();
}

TEST(RunLengthWalk, CountsWhatTheDataDecodesToInPiecesOfAnySize) {
    std::vector<uint8_t> decoded;
    uint32_t state = 12345;
    for (int i = 0; i < 5000; ++i) {  // literals, values above 0xC0, and runs up to and past 63
        state = state * 1103515245u + 12345u;
        const std::size_t repeat = (state >> 20) % 5 == 0 ? (state >> 8) % 150 : 1;
        decoded.insert(decoded.end(), repeat, static_cast<uint8_t>(state >> 24));
    }
    for (const bool runsOnly : {false, true}) {
        const std::vector<uint8_t> encoded = pcxwriter::encodeRunLength(decoded.data(), decoded.size(), runsOnly);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{8}, std::size_t{9}, std::size_t{4099},
                                        encoded.size()}) {
            EXPECT_EQ(walkInPieces(encoded, piece), decoded.size()) << "pieces of " << piece;
        }
    }
}

// Any bytes, not only an encoder's: long stretches of markers and values
// at least 0xC0 across word and piece boundaries, against a byte-by-byte
// reading of the format.
TEST(RunLengthWalk, CountsAnyBytesAsTheFormatReadsThem) {
    for (const uint32_t highPercent : {0u, 30u, 70u, 95u, 100u}) {
        std::vector<uint8_t> data(3000);
        uint32_t state = 777 + highPercent;
        for (uint8_t& b : data) {
            state = state * 1103515245u + 12345u;
            b = static_cast<uint8_t>((state >> 16) % 100 < highPercent ? 0xC0 | (state >> 26) : (state >> 24) % 0xC0);
        }
        for (const std::size_t length : {data.size(), data.size() - 1, std::size_t{63}, std::size_t{65}, std::size_t{129}}) {
            const std::vector<uint8_t> part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
            uint64_t expected = 0;
            for (std::size_t i = 0; i < part.size(); ++i) {
                if (part[i] < 0xC0) {
                    ++expected;
                } else if (i + 1 < part.size()) {
                    expected += part[i] & 0x3F;
                    ++i;
                }
            }
            for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{100}, length}) {
                EXPECT_EQ(walkInPieces(part, piece), expected)
                    << highPercent << "% high, " << length << " bytes in pieces of " << piece;
            }
        }
    }
}

TEST(RunLengthWalk, ARunWithoutItsValueAndAnEmptyRunAddNothing) {
    EXPECT_EQ(walkInPieces({0x01, 0xC5}, 1), 1u);
    EXPECT_EQ(walkInPieces({0x01, 0xC5}, 2), 1u);
    EXPECT_EQ(walkInPieces({0xC0, 0x12, 0xC2, 0x00}, 1), 2u);
}

// The reader's codec as its rules read, a byte at a time: a row of
// rowBytes, a run past it carried, then skipBytes of padding dropped, where a
// run that starts in the padding is consumed whole.
struct ReaderLines {
    int64_t whole = 0;
    int64_t firstLost = -1;
};
ReaderLines readerLines(const std::vector<uint8_t>& data, int64_t rowBytes, int64_t skipBytes) {
    ReaderLines out;
    std::size_t i = 0;
    int64_t carry = 0;
    for (;;) {
        int64_t remaining = rowBytes;
        const int64_t fromCarry = std::min(carry, remaining);
        carry -= fromCarry;
        remaining -= fromCarry;
        while (remaining > 0 && i < data.size()) {
            const uint8_t b = data[i++];
            if (b < 0xC0) {
                --remaining;
            } else if (i < data.size()) {
                int64_t length = b & 0x3F;
                ++i;
                if (length > remaining) {
                    carry = length - remaining;
                    length = remaining;
                }
                remaining -= length;
            } else {
                return out;
            }
        }
        if (remaining > 0) return out;
        if (carry >= skipBytes) {
            carry -= skipBytes;
        } else {
            int64_t toDrop = skipBytes - carry;
            carry = 0;
            while (toDrop > 0) {
                if (i >= data.size()) return out;
                const uint8_t b = data[i++];
                if (b < 0xC0) {
                    --toDrop;
                } else {
                    if (i >= data.size()) return out;
                    ++i;
                    const int64_t length = b & 0x3F;
                    if (length > toDrop && out.firstLost < 0) out.firstLost = out.whole;
                    toDrop -= length;
                }
            }
        }
        ++out.whole;
    }
}

TEST(ScanLineWalk, CountsLinesAsTheReaderDoesInPiecesOfAnySize) {
    // Random tokens, many runs, over lines with one to five padding bytes:
    // runs start in padding now and then and cross into the next line.
    for (const int64_t skip : {int64_t{1}, int64_t{2}, int64_t{5}}) {
        for (const uint32_t seed : {1u, 2u, 3u}) {
            std::vector<uint8_t> data;
            uint32_t state = seed * 7919u + static_cast<uint32_t>(skip);
            for (int i = 0; i < 20000; ++i) {
                state = state * 1103515245u + 12345u;
                const uint32_t pick = (state >> 16) % 100;
                if (pick < (seed == 3 ? 99u : 70u)) {
                    data.push_back(static_cast<uint8_t>((state >> 8) % 0xC0));
                } else {
                    data.push_back(static_cast<uint8_t>(0xC0 | ((state >> 8) % (seed == 1 ? 4 : 64))));
                    data.push_back(static_cast<uint8_t>(state >> 24));
                }
            }
            const int64_t rowBytes = 97;
            // An encoder's lines, whose runs end with each line, come first:
            // many line ends walked fast before the first run is lost.
            pcxwriter::PcxSpec spec = pcxwriter::makeSpec(8, 1, 97, 300, static_cast<int32_t>(rowBytes + skip));
            std::vector<uint8_t> pixels(97 * 300);
            for (std::size_t p = 0; p < pixels.size(); ++p) pixels[p] = static_cast<uint8_t>(p % 7 < 3 ? 200 : p * 13);
            const std::vector<uint8_t> file = pcxwriter::writePcx(spec, pixels);
            data.insert(data.begin(), file.begin() + 128, file.end() - 769);
            const ReaderLines expected = readerLines(data, rowBytes, skip);
            EXPECT_GE(expected.firstLost, 300);
            for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{1000},
                                            data.size()}) {
                tarnpcx::ScanLineWalk walk(rowBytes, skip);
                for (std::size_t at = 0; at < data.size(); at += piece) {
                    walk.feed(data.data() + at, std::min(piece, data.size() - at));
                }
                EXPECT_EQ(walk.wholeLines(), expected.whole) << "skip " << skip << " seed " << seed << " piece " << piece;
                EXPECT_EQ(walk.firstLostRun(), expected.firstLost)
                    << "skip " << skip << " seed " << seed << " piece " << piece;
            }
        }
    }
}

}  // namespace
