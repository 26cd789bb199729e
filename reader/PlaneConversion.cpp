#include "PlaneConversion.h"

#include <cstring>

namespace {

// Eight output bytes per plane byte, each 0 or 1, most significant bit first.
struct BitSpreadTable {
    uint8_t bytes[256][8];
    constexpr BitSpreadTable() : bytes{} {
        for (int v = 0; v < 256; ++v) {
            for (int bit = 0; bit < 8; ++bit) {
                bytes[v][bit] = static_cast<uint8_t>((v >> (7 - bit)) & 1);
            }
        }
    }
};

struct TwoBitTable {
    uint8_t bytes[256][4];
    constexpr TwoBitTable() : bytes{} {
        for (int v = 0; v < 256; ++v) {
            for (int s = 0; s < 4; ++s) {
                bytes[v][s] = static_cast<uint8_t>((v >> (6 - 2 * s)) & 3);
            }
        }
    }
};

struct FourBitTable {
    uint8_t bytes[256][2];
    constexpr FourBitTable() : bytes{} {
        for (int v = 0; v < 256; ++v) {
            bytes[v][0] = static_cast<uint8_t>(v >> 4);
            bytes[v][1] = static_cast<uint8_t>(v & 0x0F);
        }
    }
};

constexpr BitSpreadTable kBitSpread{};
constexpr TwoBitTable kTwoBit{};
constexpr FourBitTable kFourBit{};

inline uint64_t spreadBits(uint8_t planeByte) {
    uint64_t v;
    std::memcpy(&v, kBitSpread.bytes[planeByte], sizeof v);
    return v;
}

// Colour indices of the eight pixels held by byte column k of every plane.
// Each spread byte is 0 or 1, so shifting the word never carries across bytes.
inline uint64_t mergedColumn(const uint8_t* line, int32_t planeCount, int32_t bytesPerLine, int32_t k) {
    uint64_t v = 0;
    for (int32_t plane = 0; plane < planeCount; ++plane) {
        v |= spreadBits(line[plane * bytesPerLine + k]) << plane;
    }
    return v;
}

}  // namespace

void mergeBitPlanes(const uint8_t* line, int32_t planeCount, int32_t bytesPerLine, int32_t width,
                    int32_t wholeBytes, uint32_t tailMask, uint8_t* out) noexcept {
    if (width <= 0) {
        return;
    }
    int32_t tailPixels = 0;
    for (uint32_t mask = 0x80; mask != tailMask && mask != 0; mask >>= 1) {
        ++tailPixels;
    }
    const int32_t fullColumns = wholeBytes < bytesPerLine ? wholeBytes : bytesPerLine;

    for (int32_t k = 0; k < fullColumns; ++k) {
        const uint64_t v = mergedColumn(line, planeCount, bytesPerLine, k);
        std::memcpy(out + 8 * k, &v, sizeof v);
    }
    int32_t covered = fullColumns * 8;
    if (tailPixels != 0 && wholeBytes < bytesPerLine) {
        const uint64_t v = mergedColumn(line, planeCount, bytesPerLine, wholeBytes);
        std::memcpy(out + covered, &v, static_cast<size_t>(tailPixels));
        covered += tailPixels;
    }
    // Pixels beyond what the planes hold get no bits.
    std::memset(out + covered, 0, static_cast<size_t>(width - covered));
}

void interleaveRgbPlanes(const uint8_t* line, int32_t bytesPerLine, int32_t width, uint8_t* out) noexcept {
    const int32_t pixels = width < bytesPerLine ? width : bytesPerLine;
    const uint8_t* red = line;
    const uint8_t* green = line + bytesPerLine;
    const uint8_t* blue = line + 2 * bytesPerLine;
    for (int32_t k = 0; k < pixels; ++k) {
        out[3 * k] = red[k];
        out[3 * k + 1] = green[k];
        out[3 * k + 2] = blue[k];
    }
}

void unpackPackedPixels(const uint8_t* line, int32_t rowBytes, int32_t bitsPerSample, int32_t width,
                        uint8_t* out) noexcept {
    const int32_t perByte = bitsPerSample == 2 ? 4 : 2;
    if (width <= 0 || rowBytes <= 0) {
        return;
    }
    const int64_t held = static_cast<int64_t>(rowBytes) * perByte;
    const int32_t samples = held < width ? static_cast<int32_t>(held) : width;
    const int32_t fullBytes = samples / perByte;
    const int32_t tail = samples % perByte;
    const uint8_t* table = bitsPerSample == 2 ? &kTwoBit.bytes[0][0] : &kFourBit.bytes[0][0];

    for (int32_t k = 0; k < fullBytes; ++k) {
        std::memcpy(out + k * perByte, table + line[k] * perByte, static_cast<size_t>(perByte));
    }
    if (tail != 0) {
        std::memcpy(out + fullBytes * perByte, table + line[fullBytes] * perByte, static_cast<size_t>(tail));
    }
}
