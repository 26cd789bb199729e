#ifndef TARNPCX_TESTS_REFERENCE_DECODER_H
#define TARNPCX_TESTS_REFERENCE_DECODER_H

#include <cstdint>
#include <vector>

// The decoding rules written out one byte at a time, with nothing clever, so
// that the module's block and vector paths can be held to them.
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

// Row delivery from a whole PCX file, as a host sees it through readRow,
// with the buffer refill rules of the reader.
class Reader {
public:
    // False for a header this reference does not cover.
    bool open(const std::vector<uint8_t>& file);
    void readRow(int32_t rowIndex, uint8_t* buffer);

    // Bytes one row writes into the caller's buffer.
    std::size_t outputBytes() const;
    int32_t height() const { return height_; }
    int32_t bufferedInput() const { return inputCount_; }
    const Codec& codec() const { return codec_; }

private:
    void refill(bool onlyWhenLow);

    std::vector<uint8_t> file_;
    std::size_t streamPos_ = 0;
    int32_t bitsPerPlane_ = 0;
    int32_t planes_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t bytesPerLine_ = 0;
    int32_t rowBytes_ = 0;
    int32_t skipBytes_ = 0;
    std::vector<uint8_t> planeBuffer_;
    std::vector<uint8_t> inputBuffer_;
    int32_t inputCount_ = 0;
    int32_t inputPos_ = 0;
    bool moreInput_ = false;
    Codec codec_;
};

}  // namespace reference

#endif
