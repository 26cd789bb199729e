// The tool's count of decoded bytes, which decides whether a file is whole,
// against the encoder the test files come from.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "PcxWriter.h"
#include "RunLengthWalk.h"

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

TEST(RunLengthWalk, ARunWithoutItsValueAndAnEmptyRunAddNothing) {
    EXPECT_EQ(walkInPieces({0x01, 0xC5}, 1), 1u);
    EXPECT_EQ(walkInPieces({0x01, 0xC5}, 2), 1u);
    EXPECT_EQ(walkInPieces({0xC0, 0x12, 0xC2, 0x00}, 1), 2u);
}

}  // namespace
