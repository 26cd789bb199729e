// A band's bytes in one deflate block of literals: the length-limited
// code from their counts, its header, and the literals at a word a store.

#include "output/png/HuffmanBand.h"

#include <algorithm>
#include <cstring>

namespace tarnpcx {

namespace {

constexpr int kEndOfBlock = 256;
constexpr int kMaxLiteralBits = 15;
constexpr int kMaxLengthCodeBits = 7;
// The order deflate sends the code-length code's own lengths in.
constexpr uint8_t kLengthCodeOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
// Extra bits of the repeat symbols 16, 17 and 18.
constexpr int kRepeatExtraBits[3] = {2, 3, 7};

// Optimal code lengths of at most `limit` bits for `count` symbols
// (package-merge). Symbols of weight 0 get no code; at least two get one,
// as a code of one symbol is incomplete, which inflaters may refuse.
template <int Count>
void limitedLengths(const uint64_t* weightsIn, int limit, uint8_t* lengths) {
    uint64_t weights[Count];
    std::copy(weightsIn, weightsIn + Count, weights);
    int used = 0;
    for (int s = 0; s < Count; ++s) used += weights[s] != 0 ? 1 : 0;
    for (int s = 0; s < Count && used < 2; ++s) {
        if (weights[s] == 0) {
            weights[s] = 1;
            ++used;
        }
    }
    int leaves[Count];
    int n = 0;
    for (int s = 0; s < Count; ++s) {
        if (weights[s] != 0) leaves[n++] = s;
    }
    // Lightest first; ties by symbol, so the code depends on the counts alone.
    std::sort(leaves, leaves + n, [&](int a, int b) { return weights[a] != weights[b] ? weights[a] < weights[b] : a < b; });
    std::fill(lengths, lengths + Count, uint8_t{0});

    // Each level's list: the leaves merged with the packages (pairs) of the
    // level below, lightest first. Only which items are packages is kept.
    constexpr int kItems = 2 * Count;
    static_assert(kItems <= 1024, "lists fit the stack");
    bool isPackage[kMaxLiteralBits][kItems];
    int size[kMaxLiteralBits];
    uint64_t below[kItems];
    uint64_t here[kItems];
    int belowSize = n;
    for (int i = 0; i < n; ++i) {
        below[i] = weights[leaves[i]];
        isPackage[limit - 1][i] = false;
    }
    size[limit - 1] = n;
    for (int level = limit - 2; level >= 0; --level) {
        const int packages = belowSize / 2;
        int leaf = 0;
        int pack = 0;
        int k = 0;
        while (leaf < n || pack < packages) {
            const bool takePackage =
                leaf == n || (pack < packages && below[2 * pack] + below[2 * pack + 1] < weights[leaves[leaf]]);
            if (takePackage) {
                here[k] = below[2 * pack] + below[2 * pack + 1];
                ++pack;
            } else {
                here[k] = weights[leaves[leaf]];
                ++leaf;
            }
            isPackage[level][k] = takePackage;
            ++k;
        }
        size[level] = k;
        std::copy(here, here + k, below);
        belowSize = k;
    }
    // The 2n - 2 lightest items of the top list; each leaf among a level's
    // chosen items adds a bit to its symbol, and the chosen packages choose
    // the first two items each of the level below.
    int chosen = 2 * n - 2;
    for (int level = 0; level < limit && chosen > 0; ++level) {
        int packages = 0;
        for (int i = 0; i < chosen && i < size[level]; ++i) packages += isPackage[level][i] ? 1 : 0;
        const int leafCount = std::min(chosen, size[level]) - packages;
        for (int i = 0; i < leafCount; ++i) ++lengths[leaves[i]];
        chosen = 2 * packages;
    }
}

// Canonical codes for the lengths, bit-reversed for deflate's order.
template <int Count>
void canonicalCodes(const uint8_t* lengths, uint16_t* codes) {
    int perLength[16] = {};
    for (int s = 0; s < Count; ++s) ++perLength[lengths[s]];
    perLength[0] = 0;
    int next[16] = {};
    int code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        code = (code + perLength[bits - 1]) << 1;
        next[bits] = code;
    }
    for (int s = 0; s < Count; ++s) {
        const int bits = lengths[s];
        if (bits == 0) {
            codes[s] = 0;
            continue;
        }
        unsigned value = static_cast<unsigned>(next[bits]++);
        unsigned reversed = 0;
        for (int b = 0; b < bits; ++b, value >>= 1) reversed = reversed << 1 | (value & 1);
        codes[s] = static_cast<uint16_t>(reversed);
    }
}

// Bits out, first bit lowest, into a buffer with room for whole words.
class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : start_(out), out_(out) {}

    // `count` up to 32.
    void put(uint32_t value, int count) {
        bits_ |= static_cast<uint64_t>(value) << held_;
        held_ += count;
        if (held_ >= 32) {
            store(bits_, 4);
            out_ += 4;
            bits_ >>= 32;
            held_ -= 32;
        }
    }

    // The literals, three codes at a time to a whole-word store.
    void literals(const uint8_t* data, std::size_t size, const uint16_t* codes, const uint8_t* lengths) {
        while (held_ >= 8) {
            *out_++ = static_cast<uint8_t>(bits_);
            bits_ >>= 8;
            held_ -= 8;
        }
        uint64_t bits = bits_;
        int held = held_;
        uint8_t* out = out_;
        std::size_t i = 0;
        // Under 8 bits held and three codes of at most 15: the word holds all.
        for (; i + 3 <= size; i += 3) {
            bits |= static_cast<uint64_t>(codes[data[i]]) << held;
            held += lengths[data[i]];
            bits |= static_cast<uint64_t>(codes[data[i + 1]]) << held;
            held += lengths[data[i + 1]];
            bits |= static_cast<uint64_t>(codes[data[i + 2]]) << held;
            held += lengths[data[i + 2]];
            storeAt(out, bits);
            out += held >> 3;
            bits >>= held & ~7;
            held &= 7;
        }
        bits_ = bits;
        held_ = held;
        out_ = out;
        for (; i < size; ++i) put(codes[data[i]], lengths[data[i]]);
    }

    // Zeros up to the next byte boundary; answers the bytes written.
    std::size_t finish() {
        while (held_ > 0) {
            *out_++ = static_cast<uint8_t>(bits_);
            bits_ >>= 8;
            held_ = held_ > 8 ? held_ - 8 : 0;
        }
        return static_cast<std::size_t>(out_ - start_);
    }

private:
    void store(uint64_t value, int bytes) {
        for (int b = 0; b < bytes; ++b) out_[b] = static_cast<uint8_t>(value >> (8 * b));
    }
    static void storeAt(uint8_t* at, uint64_t value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::memcpy(at, &value, sizeof value);
#else
        for (int b = 0; b < 8; ++b) at[b] = static_cast<uint8_t>(value >> (8 * b));
#endif
    }

    uint8_t* start_;
    uint8_t* out_;
    uint64_t bits_ = 0;
    int held_ = 0;
};

}  // namespace

ByteCounts countBytes(const uint8_t* data, std::size_t size) {
    // Four tables, so that runs of one byte do not stall on one counter.
    uint32_t counts[4][256] = {};
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        ++counts[0][data[i]];
        ++counts[1][data[i + 1]];
        ++counts[2][data[i + 2]];
        ++counts[3][data[i + 3]];
    }
    for (; i < size; ++i) ++counts[0][data[i]];
    ByteCounts total;
    for (int b = 0; b < 256; ++b) total.of[b] = counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b];
    return total;
}

HuffmanBand::HuffmanBand(const ByteCounts& counts) {
    uint64_t weights[kLiterals];
    for (int b = 0; b < 256; ++b) weights[b] = counts.of[b];
    weights[kEndOfBlock] = 1;
    limitedLengths<kLiterals>(weights, kMaxLiteralBits, length_);
    canonicalCodes<kLiterals>(length_, code_);

    // The lengths deflate sends: the 257 literal codes, then two distance
    // codes of a bit each (a complete code, as zlib sends when no match
    // is made), with runs folded into repeat symbols.
    uint8_t lengths[kLengths];
    std::copy(length_, length_ + kLiterals, lengths);
    lengths[kLiterals] = 1;
    lengths[kLiterals + 1] = 1;
    runs_ = 0;
    const auto emit = [&](int symbol, int extra) {
        runSymbol_[runs_] = static_cast<uint8_t>(symbol);
        runExtra_[runs_] = static_cast<uint8_t>(extra);
        ++runs_;
    };
    for (int i = 0; i < kLengths;) {
        const int value = lengths[i];
        int run = 1;
        while (i + run < kLengths && lengths[i + run] == value) ++run;
        i += run;
        if (value == 0) {
            for (; run >= 11; run -= std::min(run, 138)) emit(18, std::min(run, 138) - 11);
            if (run >= 3) {
                emit(17, run - 3);
                run = 0;
            }
        } else {
            emit(value, 0);
            --run;
            for (; run >= 3; run -= std::min(run, 6)) emit(16, std::min(run, 6) - 3);
        }
        for (; run > 0; --run) emit(value, 0);
    }
    uint64_t lengthWeights[kLengthCodes] = {};
    for (int r = 0; r < runs_; ++r) ++lengthWeights[runSymbol_[r]];
    limitedLengths<kLengthCodes>(lengthWeights, kMaxLengthCodeBits, lengthCodeLength_);
    canonicalCodes<kLengthCodes>(lengthCodeLength_, lengthCode_);
    lengthCodesSent_ = kLengthCodes;
    while (lengthCodesSent_ > 4 && lengthCodeLength_[kLengthCodeOrder[lengthCodesSent_ - 1]] == 0) --lengthCodesSent_;

    // Final bit, type, the three counts, the code-length code, the lengths.
    bodyBits_ = 3 + 5 + 5 + 4 + 3 * static_cast<uint64_t>(lengthCodesSent_);
    for (int r = 0; r < runs_; ++r) {
        const int symbol = runSymbol_[r];
        bodyBits_ += lengthCodeLength_[symbol] + (symbol >= 16 ? kRepeatExtraBits[symbol - 16] : 0);
    }
    for (int b = 0; b < 256; ++b) bodyBits_ += static_cast<uint64_t>(counts.of[b]) * length_[b];
    bodyBits_ += length_[kEndOfBlock];
}

std::size_t HuffmanBand::bytes(bool last) const {
    // A band that others follow adds an empty stored block: three bits,
    // zeros to the byte, then its length 0 and the length's complement.
    const uint64_t bits = last ? bodyBits_ : bodyBits_ + 3;
    return static_cast<std::size_t>((bits + 7) / 8) + (last ? 0 : 4);
}

std::size_t HuffmanBand::write(const uint8_t* data, std::size_t size, bool last, uint8_t* out) const {
    BitWriter bits(out);
    bits.put(last ? 1u : 0u, 1);
    bits.put(2, 2);  // dynamic codes
    bits.put(kLiterals - 257, 5);
    bits.put(kLengths - kLiterals - 1, 5);
    bits.put(static_cast<uint32_t>(lengthCodesSent_ - 4), 4);
    for (int i = 0; i < lengthCodesSent_; ++i) bits.put(lengthCodeLength_[kLengthCodeOrder[i]], 3);
    for (int r = 0; r < runs_; ++r) {
        const int symbol = runSymbol_[r];
        bits.put(lengthCode_[symbol], lengthCodeLength_[symbol]);
        if (symbol >= 16) bits.put(runExtra_[r], kRepeatExtraBits[symbol - 16]);
    }
    bits.literals(data, size, code_, length_);
    bits.put(code_[kEndOfBlock], length_[kEndOfBlock]);
    if (!last) bits.put(0, 3);  // an empty stored block, not the last
    std::size_t written = bits.finish();
    if (!last) {
        static const uint8_t kEmptyStoredLength[4] = {0x00, 0x00, 0xFF, 0xFF};
        std::memcpy(out + written, kEmptyStoredLength, sizeof kEmptyStoredLength);
        written += sizeof kEmptyStoredLength;
    }
    return written;
}

}  // namespace tarnpcx
