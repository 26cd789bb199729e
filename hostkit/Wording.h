#ifndef TARNPCX_HOSTKIT_WORDING_H
#define TARNPCX_HOSTKIT_WORDING_H

// The small pieces of wording every host's messages use, written once.

#include <cstdint>
#include <cstdio>
#include <string>

namespace hostkit {

// "1 byte", "3 bytes", for a count of any integer type.
template <class Count>
std::string plural(Count count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "0x0A".
inline std::string hexByte(uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

}  // namespace hostkit

#endif
