#ifndef TARNPCX_TOOL_HUFFMAN_BAND_H
#define TARNPCX_TOOL_HUFFMAN_BAND_H

// Coding a band of bytes as deflate literals alone, with a code of its own.

#include <cstddef>
#include <cstdint>

namespace tarnpcx {

// How often each byte value occurs in a band.
struct ByteCounts {
    uint32_t of[256];
};

ByteCounts countBytes(const uint8_t* data, std::size_t size);

// A band coded as literals alone, in one deflate block with a code made
// for its bytes: on noisy filtered rows, where a match costs more than the
// literals it replaces, this is the smallest a deflate stream gets, and
// coding it takes a fraction of a match search's time. The band ends as
// the deflater's others do: the last band with the stream's final block,
// any other with an empty stored block (as a sync flush ends), so bands
// join end to end.
class HuffmanBand {
public:
    // The code for a band (below 4 GiB) with these counts.
    explicit HuffmanBand(const ByteCounts& counts);

    // The bytes write() gives; it needs 8 more of room than that.
    std::size_t bytes(bool last) const;
    static constexpr std::size_t kSlack = 8;

    // Writes the band, which must be the one counted, and answers bytes(last).
    std::size_t write(const uint8_t* data, std::size_t size, bool last, uint8_t* out) const;

private:
    static constexpr int kLiterals = 257;  // the bytes and the block's end
    static constexpr int kLengthCodes = 19;
    uint8_t length_[kLiterals];
    uint16_t code_[kLiterals];             // bit-reversed, as deflate sends them
    static constexpr int kLengths = kLiterals + 2;  // and two distance codes, which no literal uses
    // The code lengths as deflate sends them: a symbol each, runs folded
    // into repeat symbols with a count in extra bits.
    uint8_t runSymbol_[kLengths];
    uint8_t runExtra_[kLengths];
    int runs_ = 0;
    uint8_t lengthCodeLength_[kLengthCodes];
    uint16_t lengthCode_[kLengthCodes];
    int lengthCodesSent_ = 4;
    uint64_t bodyBits_ = 0;  // the block's bits from its first header bit to its end code
};

}  // namespace tarnpcx

#endif
