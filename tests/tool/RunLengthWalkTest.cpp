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

}  // namespace
