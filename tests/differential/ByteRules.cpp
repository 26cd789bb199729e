/*
 * Decodes run-length coded scan lines and converts them to output rows, one byte or pixel at a
 * time. A line is begun once and then resumed as input arrives: first its row bytes are filled,
 * then its skipped bytes are dropped, and the phase records where to go on. What is left of a run
 * lives in runCount and runValue, which pass from one line to the next.
 */
#include "ByteRules.h"

namespace reference {

// Leaves runCount and runValue alone, since a run left over from the previous line belongs to this
// one.
void Codec::beginLine() {
    phase = Phase::Row;
    written = 0;
    dropLeft = 0;
}

bool Codec::resumeLine(uint8_t* out) {
    if (phase == Phase::Row) {
        while (written < rowBytes && runCount > 0) {
            out[written++] = static_cast<uint8_t>(runValue);
            --runCount;
        }
        while (written < rowBytes && available > 0) {
            const uint8_t b = input[0];
            if (b < 0xC0) {
                out[written++] = b;
                ++input;
                --available;
                continue;
            }
            // The marker stays in the input, so the next call can read it together with its value
            // byte.
            if (available < 2) break;
            const int32_t length = b & 0x3F;
            const uint8_t value = input[1];
            input += 2;
            available -= 2;
            for (int32_t i = 0; i < length; ++i) {
                // The row is full in mid-run: with two bytes to fill and a run of five, i reaches
                // 2 and three are carried over.
                if (written == rowBytes) {
                    runCount = length - i;
                    runValue = value;
                    break;
                }
                out[written++] = value;
            }
        }
        if (written < rowBytes) return false;
        phase = Phase::Drop;
        // The carried run pays for the skipped bytes first; only the shortfall has to come from
        // the input.
        if (runCount >= skipBytes) {
            runCount -= skipBytes;
        } else {
            dropLeft = skipBytes - runCount;
            runCount = 0;
        }
    }
    if (phase == Phase::Drop) {
        while (dropLeft > 0 && available > 0) {
            const uint8_t b = input[0];
            if (b < 0xC0) {
                ++input;
                --available;
                --dropLeft;
                continue;
            }
            if (available < 2) break;
            // A run can take this below zero, which is why the test after the loop asks for more
            // than zero.
            dropLeft -= b & 0x3F;
            input += 2;
            available -= 2;
        }
        if (dropLeft > 0) return false;
        phase = Phase::Done;
    }
    return true;
}

int32_t Codec::decodeRow(uint8_t* out) {
    beginLine();
    if (resumeLine(out)) return 1;
    // A row cut short still counts as 1 when no marker waits for its value and no bytes are to be
    // skipped; the rest of the output keeps its old contents.
    if (phase == Phase::Row) return (markerWithoutValue() || skipBytes != 0) ? 0 : 1;
    return 0;
}

void assembleRow(const LineShape& shape, const uint8_t* line, uint8_t* out) {
    if (shape.planes == 1) {
        const int32_t perByte = 8 / shape.bitsPerPlane;
        for (int32_t x = 0; x < shape.width && x / perByte < shape.rowBytes; ++x) {
            // The leftmost pixel sits in the highest bits: at 2 bits per pixel, pixel 1 has shift
            // 8 - 2 * 2 = 4.
            const int32_t shift = 8 - shape.bitsPerPlane * (x % perByte + 1);
            out[x] = static_cast<uint8_t>((line[x / perByte] >> shift) & ((1 << shape.bitsPerPlane) - 1));
        }
    } else if (shape.bitsPerPlane == 8) {
        for (int32_t x = 0; x < shape.width && x < shape.bytesPerLine; ++x) {
            for (int32_t p = 0; p < 3; ++p) {
                out[3 * x + p] = line[p * shape.bytesPerLine + x];
            }
        }
    } else {
        for (int32_t x = 0; x < shape.width; ++x) {
            uint8_t index = 0;
            for (int32_t p = 0; p < shape.planes; ++p) {
                const int32_t at = p * shape.bytesPerLine + x / 8;
                // Plane p supplies bit p of the index. Pixels beyond a short plane read as 0 and
                // are still written, whereas the two branches above leave such pixels untouched.
                if (x / 8 < shape.bytesPerLine && ((line[at] >> (7 - x % 8)) & 1) != 0) {
                    index = static_cast<uint8_t>(index | (1 << p));
                }
            }
            out[x] = index;
        }
    }
}

}  // namespace reference
