#ifndef TARNPCX_LITERAL_STRETCH_H
#define TARNPCX_LITERAL_STRETCH_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// Length of the leading stretch of literal bytes (0x00-0xBF) in data[0, limit).
// A byte is a run marker when both of its top bits are set; eight bytes are
// tested at once by AND-ing each byte with itself shifted one bit.
inline std::size_t literalStretch(const uint8_t* data, std::size_t limit) noexcept {
    std::size_t n = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr uint64_t kTopBits = 0x8080808080808080ull;
    while (n + 8 <= limit) {
        uint64_t word;
        std::memcpy(&word, data + n, sizeof word);
        const uint64_t markers = word & (word << 1) & kTopBits;
        if (markers != 0) {
            return n + static_cast<std::size_t>(__builtin_ctzll(markers) / 8);
        }
        n += 8;
    }
#endif
    while (n < limit && data[n] < 0xC0) {
        ++n;
    }
    return n;
}

#endif
