#ifndef TARNPCX_PCX_RUN_LENGTH_H
#define TARNPCX_PCX_RUN_LENGTH_H

#include <cstdint>

// PCX run-length bytes: one at or above kRunMarker repeats the byte after it
// as many times as its low six bits say; any other byte stands for itself.
namespace pcxrle {
constexpr uint8_t kRunMarker = 0xC0;
constexpr uint8_t kRunLengthMask = 0x3F;
}  // namespace pcxrle

#endif
