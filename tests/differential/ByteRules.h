#ifndef TARNPCX_TESTS_BYTE_RULES_H
#define TARNPCX_TESTS_BYTE_RULES_H

#include <cstdint>

// The decoding and conversion rules written out one byte at a time, with
// nothing clever, so that the module's portable kernels can be held to them
// (and through them every other kernel set).
namespace reference {

struct Codec {
    const uint8_t* input = nullptr;
    int32_t available = 0;
    int32_t rowBytes = 0;
    int32_t skipBytes = 0;
    int32_t runValue = 0;
    int32_t runCount = 0;

    void setInput(const uint8_t* data, int32_t count) {
        input = data;
        available = count < 0 ? 0 : count;
    }
    // One scan line in steps: begin, then resume until it is complete or no
    // more input will come. A marker without its value byte stays unconsumed.
    void beginLine();
    bool resumeLine(uint8_t* out);
    // The whole-row interface: 1, or 0 when a value byte or drop is owed.
    int32_t decodeRow(uint8_t* out);

private:
    enum class Phase { Row, Drop, Done };
    bool markerWithoutValue() const { return available == 1 && input[0] >= 0xC0; }

    Phase phase = Phase::Done;
    int32_t written = 0;
    int32_t dropLeft = 0;
};

// One decoded scan line turned into the output row of its image kind.
struct LineShape {
    int32_t bitsPerPlane, planes, width, bytesPerLine, rowBytes;
};
void assembleRow(const LineShape& shape, const uint8_t* line, uint8_t* out);

}  // namespace reference

#endif
