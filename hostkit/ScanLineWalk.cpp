// Counting what run-length data decodes to without decoding it: a stream
// walked eight or sixty-four bytes at a time, and lines counted the
// reader's way where its lines carry padding.

#include "ScanLineWalk.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "PcxFormat.h"
#include "PcxRunLength.h"

namespace hostkit {

namespace {

// Photo data mixes literals and short runs byte by byte, so a branch on each
// byte's kind is mispredicted half the time, and even a branchless walk is
// bound by each byte's dependence on the one before. The walk therefore takes
// eight bytes at once: which of them are at least kRunMarker, and whether the
// first starts a token (else it is the value of a marker before), decide from
// a table which are markers and how many are literals; the markers' lengths
// are summed in one word.
struct EightByteStep {
    uint8_t markers;   // bit k: byte k is a marker
    uint8_t literals;  // how many bytes are literals
    uint8_t starts;    // 1 when the byte after the eight starts a token
};

struct EightByteTables {
    EightByteStep step[2][256];  // [first byte starts a token][bit k: byte k >= kRunMarker]
    uint64_t byteMask[256];      // bit k set -> byte k of the word all ones
};

const EightByteTables& eightByteTables() {
    static const EightByteTables tables = [] {
        EightByteTables t{};
        for (int high = 0; high < 256; ++high) {
            for (int first = 0; first < 2; ++first) {
                int starts = first;
                EightByteStep step{};
                for (int k = 0; k < 8; ++k) {
                    const bool marker = starts != 0 && ((high >> k) & 1) != 0;
                    step.markers = static_cast<uint8_t>(step.markers | (marker ? 1 << k : 0));
                    step.literals = static_cast<uint8_t>(step.literals + (starts != 0 && !marker ? 1 : 0));
                    starts = marker ? 0 : 1;
                }
                step.starts = static_cast<uint8_t>(starts);
                t.step[first][high] = step;
            }
            for (int k = 0; k < 8; ++k) {
                t.byteMask[high] |= ((high >> k) & 1) != 0 ? uint64_t{0xFF} << (8 * k) : 0;
            }
        }
        return t;
    }();
    return tables;
}

// Eight bytes as a word with data[k] in bits 8k to 8k + 7, on any byte order.
uint64_t loadEight(const uint8_t* data) noexcept {
    uint64_t word;
    std::memcpy(&word, data, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

}  // namespace

// Which of 64 bytes are values of a run, given which are at least
// kRunMarker and whether the first is the value of a marker before them
// (`valueFirst`, updated for the next 64). In a stretch of such bytes that
// starts a token, the first, third, fifth... are markers and each byte
// after a marker is its value; a byte below kRunMarker always ends the
// stretch with the next byte starting a token. Odd and even stretches are
// told apart with one carrying addition, so no byte waits on the one before.
uint64_t valuesAmong(uint64_t high, uint64_t& valueFirst) noexcept {
    constexpr uint64_t kEvenBits = 0x5555555555555555ull;
    const uint64_t markerLike = high & ~valueFirst;
    const uint64_t followsMarkerLike = markerLike << 1 | valueFirst;
    const uint64_t oddStarts = markerLike & ~kEvenBits & ~followsMarkerLike;
    const uint64_t sum = oddStarts + markerLike;
    const uint64_t carry = sum < oddStarts ? 1 : 0;
    const uint64_t values = (kEvenBits ^ (sum << 1)) & followsMarkerLike;
    valueFirst = carry;
    return values;
}

void RunLengthWalk::feed(const uint8_t* data, std::size_t count) noexcept {
    std::size_t i = 0;
    if (runPending_ && count > 0) {
        decoded_ += pendingRun_;
        runPending_ = false;
        i = 1;
    }
    // A run's length is counted at its marker, and taken back at the end
    // when its value is not yet there.
    uint64_t decoded = decoded_;
    const EightByteTables& tables = eightByteTables();
    constexpr uint64_t kLowBits = 0x0101010101010101ull;
    constexpr uint64_t kLengthBits = kLowBits * pcxrle::kRunLengthMask;
    constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
    // Each byte's share of the decoded count: a marker its length, a
    // literal 1, a value 0; summed a word at a time.
    const auto byteSum = [](uint64_t shares) {
        const uint64_t pairs = (shares & kEvenBytes) + ((shares >> 8) & kEvenBytes);
        return (pairs * 0x0001000100010001ull) >> 48;
    };
    uint64_t valueFirst = 0;
    for (; i + 64 <= count; i += 64) {
        uint64_t words[8];
        uint64_t high = 0;
        for (int w = 0; w < 8; ++w) {
            words[w] = loadEight(data + i + 8 * w);
            // Bit 8k + 7 set where byte k has both top bits; gathered to bit k.
            const uint64_t highBits = (words[w] & (words[w] << 1) & (kLowBits << 7)) >> 7;
            high |= ((highBits * 0x0102040810204080ull) >> 56) << (8 * w);
        }
        const uint64_t values = valuesAmong(high, valueFirst);
        const uint64_t markers = high & ~values;
        const uint64_t literals = ~high & ~values;
        // Shares are at most 63, so four words add up without carries.
        for (int half = 0; half < 2; ++half) {
            uint64_t shares = 0;
            for (int w = 4 * half; w < 4 * half + 4; ++w) {
                shares += (words[w] & kLengthBits & tables.byteMask[(markers >> (8 * w)) & 0xFF]) |
                          (kLowBits & tables.byteMask[(literals >> (8 * w)) & 0xFF]);
            }
            decoded += byteSum(shares);
        }
    }
    uint32_t starts = valueFirst != 0 ? 0 : 1;
    for (; i + 8 <= count; i += 8) {
        const uint64_t word = loadEight(data + i);
        const uint64_t highBits = (word & (word << 1) & (kLowBits << 7)) >> 7;
        const auto high = static_cast<uint8_t>((highBits * 0x0102040810204080ull) >> 56);
        const EightByteStep& step = tables.step[starts][high];
        const uint64_t lengths = word & kLengthBits & tables.byteMask[step.markers];
        decoded += byteSum(lengths) + step.literals;
        starts = step.starts;
    }
    for (; i < count; ++i) {
        const uint8_t byte = data[i];
        const uint32_t marker = starts & (byte >= pcxrle::kRunMarker ? 1u : 0u);
        decoded += marker * (byte & pcxrle::kRunLengthMask) + (starts & (marker ^ 1u));
        starts = marker ^ 1u;
    }
    if (starts == 0) {
        pendingRun_ = data[count - 1] & pcxrle::kRunLengthMask;
        runPending_ = true;
        decoded -= pendingRun_;
    }
    decoded_ = decoded;
}

void ScanLineWalk::endRow() noexcept {
    // The row is whole: what a run carried past it pays for the padding first.
    if (carry_ >= skipBytes_) {
        carry_ -= skipBytes_;
        ++lines_;
        dropping_ = false;
        left_ = rowBytes_;
        return;
    }
    dropping_ = true;
    left_ = skipBytes_ - carry_;
    carry_ = 0;
}

void ScanLineWalk::take(int64_t length) noexcept {
    if (dropping_) {
        if (length < left_) {
            left_ -= length;
            return;
        }
        if (length > left_ && firstLostRun_ < 0) {
            firstLostRun_ = lines_;
        }
        ++lines_;  // the rest of the run goes with the padding
        dropping_ = false;
        left_ = rowBytes_;
        return;
    }
    if (length < left_) {
        left_ -= length;
        return;
    }
    carry_ = length - left_;
    endRow();
    // A long run may fill whole rows and their padding after this one.
    while (!dropping_ && carry_ > 0) {
        if (carry_ < left_) {
            left_ -= carry_;
            carry_ = 0;
        } else {
            carry_ -= left_;
            endRow();
        }
    }
}

RunLengthWalk::State ScanLineWalk::streamState() const noexcept {
    const int64_t inLine = dropping_ ? rowBytes_ + skipBytes_ - left_ : rowBytes_ - left_;
    return {static_cast<uint64_t>(lines_ * (rowBytes_ + skipBytes_) + inLine), pendingRun_, runPending_};
}

void ScanLineWalk::placeAt(const RunLengthWalk::State& state) noexcept {
    const auto lineBytes = static_cast<uint64_t>(rowBytes_ + skipBytes_);
    lines_ = static_cast<int64_t>(state.decoded / lineBytes);
    const auto inLine = static_cast<int64_t>(state.decoded % lineBytes);
    dropping_ = inLine >= rowBytes_;
    left_ = dropping_ ? rowBytes_ + skipBytes_ - inLine : rowBytes_ - inLine;
    carry_ = 0;
    pendingRun_ = state.pendingRun;
    runPending_ = state.runPending;
}

void ScanLineWalk::feed(const uint8_t* data, std::size_t count) noexcept {
    constexpr std::size_t kBlock = 64;
    const auto lineBytes = static_cast<uint64_t>(rowBytes_ + skipBytes_);
    std::size_t i = 0;
    while (firstLostRun_ < 0 && i + kBlock <= count) {
        // A block that ends before the next padding starts holds no token
        // that starts in it: the stream's count is the reader's.
        const RunLengthWalk::State before = stream_.state();
        const uint64_t inLine = before.decoded % lineBytes;
        const uint64_t paddingStart =
            inLine >= static_cast<uint64_t>(rowBytes_) ? before.decoded : before.decoded - inLine + rowBytes_;
        stream_.feed(data + i, kBlock);
        if (stream_.decodedBytes() > paddingStart) {
            placeAt(before);
            feedTokens(data + i, kBlock);
            stream_.resume(streamState());
        }
        i += kBlock;
    }
    // Once a run is lost only the token walk knows where lines start.
    if (firstLostRun_ < 0) {
        placeAt(stream_.state());
    }
    if (i < count) {
        feedTokens(data + i, count - i);
        if (firstLostRun_ < 0) {
            stream_.resume(streamState());
        }
    }
}

void ScanLineWalk::feedTokens(const uint8_t* data, std::size_t count) noexcept {
    std::size_t i = 0;
    if (runPending_ && count > 0) {
        take(pendingRun_);
        runPending_ = false;
        i = 1;
    }
    while (i < count) {
        const uint8_t byte = data[i];
        if (byte < pcxrle::kRunMarker) {
            // Literals one by one, the commonest token, without the general step.
            if (!dropping_ && left_ > 1) {
                --left_;
            } else {
                take(1);
            }
            ++i;
        } else if (i + 1 < count) {
            const uint32_t length = byte & pcxrle::kRunLengthMask;
            if (length != 0) {
                take(length);
            }
            i += 2;
        } else {
            pendingRun_ = byte & pcxrle::kRunLengthMask;
            runPending_ = true;
            ++i;
        }
    }
}

ImageDataRange imageDataRange(const PcxHeader& header, int64_t fileSize) noexcept {
    ImageDataRange range;
    int64_t end = fileSize;
    if (classifyPcxLayout(header.bitsPerPlane, header.planes) == PcxLayout::Indexed8) {
        end -= pcxformat::kTrailerBytes;
    }
    range.length = end > range.offset ? end - range.offset : 0;
    return range;
}

int64_t scanLineBytes(const PcxHeader& header) noexcept {
    return static_cast<int64_t>(header.planes) * header.bytesPerLine;
}

}  // namespace hostkit
