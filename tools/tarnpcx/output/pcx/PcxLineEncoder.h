#ifndef TARNPCX_TOOL_PCX_LINE_ENCODER_H
#define TARNPCX_TOOL_PCX_LINE_ENCODER_H

// Encoding one PCX scan line.

#include <cstddef>
#include <cstdint>

namespace tarnpcx {

// The most bytes encoding `count` bytes can take: each byte of 0xC0 or
// above alone costs two.
constexpr std::size_t mostEncodedBytes(std::size_t count) { return 2 * count; }

// PCX run-length encoding of one plane's scan line, `count` bytes, into
// `out` (room for mostEncodedBytes(count)); answers the bytes written. A
// line is encoded on its own, so runs never cross lines or planes. Repeats
// become runs of at most 63; other bytes stand for themselves unless they
// look like a run's count. Literal stretches are found and copied 16 bytes
// at a time where the processor has vectors.
std::size_t encodeScanLine(const uint8_t* in, std::size_t count, uint8_t* out);

// The same, a byte at a time: what the vector one must match.
std::size_t encodeScanLinePortable(const uint8_t* in, std::size_t count, uint8_t* out);

}  // namespace tarnpcx

#endif
