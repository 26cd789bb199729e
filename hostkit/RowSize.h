#ifndef TARNPCX_HOSTKIT_ROW_SIZE_H
#define TARNPCX_HOSTKIT_ROW_SIZE_H

// The bytes of one row the reader writes, from its attributes.

#include <cstddef>
#include <cstdint>

namespace hostkit {

// Bytes one readRow writes for the attributes a reader reports:
// ceil(width x bits per sample x samples per pixel / 8); 0 when any is 0 or less.
inline std::size_t rowSizeFromAttributes(int64_t width, int64_t bitsPerSample, int64_t samplesPerPixel) {
    if (width <= 0 || bitsPerSample <= 0 || samplesPerPixel <= 0) {
        return 0;
    }
    return static_cast<std::size_t>((width * bitsPerSample * samplesPerPixel + 7) / 8);
}

}  // namespace hostkit

#endif
