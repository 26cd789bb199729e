/*
 * Expands run-length coded scan lines one byte at a time and turns them into output rows. Reader
 * parses the header and lends a window of file bytes to Codec, which fills the row, then drops the
 * line's padding, pausing wherever input runs out. After each pause Reader takes back the read
 * position, refills and resumes. Lines that are not yet in output form pass through planeBuffer_
 * and assembleRow. Rows must be read in order from 0 after a successful open, because runs and
 * buffered input carry over from row to row.
 */
#include "ReferenceDecoder.h"

#include <algorithm>

namespace reference {

// runCount is left as it is, since a run may spill over from the line before.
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
            // The marker stays in the input, so a later call with more bytes reads it together
            // with its value.
            if (available < 2) break;
            const int32_t length = b & 0x3F;
            const uint8_t value = input[1];
            input += 2;
            available -= 2;
            for (int32_t i = 0; i < length; ++i) {
                // A run may cross the row's end: with room for 3 bytes and length 5, i is 3 here
                // and 2 repeats stay in runCount.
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
        // Leftover repeats cover the padding first. With skipBytes 2, a leftover of 5 carries 3
        // into the next line, while a leftover of 1 leaves one padding byte to read from the
        // input.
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
            // This may go below zero: repeats beyond the padding are discarded, not carried over
            // as at the row's end.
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
    // Input ended inside the row. That still counts as success when no padding is due and no lone
    // marker waits; the rest of out stays unwritten.
    if (phase == Phase::Row) return (markerWithoutValue() || skipBytes != 0) ? 0 : 1;
    return 0;
}

namespace {
int32_t field16(const std::vector<uint8_t>& file, std::size_t at) { return file[at] | (file[at + 1] << 8); }
}  // namespace

bool Reader::open(const std::vector<uint8_t>& file) {
    if (file.size() < 128) return false;
    file_ = file;
    bitsPerPlane_ = file[3];
    planes_ = file[65];
    width_ = field16(file, 8) - field16(file, 4) + 1;
    height_ = field16(file, 10) - field16(file, 6) + 1;
    bytesPerLine_ = field16(file, 66);
    if (width_ <= 0 || height_ <= 0) return false;
    const int32_t lineBytes = planes_ > 1 ? bytesPerLine_ * planes_ : bytesPerLine_;
    const int32_t bits = bitsPerPlane_ * planes_;
    rowBytes_ = static_cast<int32_t>((static_cast<int64_t>(width_) * bits + 7) / 8);
    // With one plane, width 10 at 1 bit needs 2 bytes, so a 4-byte line leaves 2 to skip. With
    // several planes the whole line is kept, as assembleRow picks from each plane.
    if (rowBytes_ > lineBytes || planes_ > 1) rowBytes_ = lineBytes;
    skipBytes_ = lineBytes - rowBytes_;
    const bool planeBuffer = planes_ > 1 || (bitsPerPlane_ != 1 && bitsPerPlane_ != 8);
    planeBuffer_.assign(planeBuffer ? static_cast<std::size_t>(lineBytes) : 0, 0);
    inputBuffer_.assign(static_cast<std::size_t>(std::max(4 * lineBytes, 4096)), 0);
    codec_ = Codec{};
    codec_.rowBytes = rowBytes_;
    codec_.skipBytes = skipBytes_;
    return true;
}

std::size_t Reader::outputBytes() const {
    if (planes_ == 0) return 0;
    if (planes_ == 1 && (bitsPerPlane_ == 1 || bitsPerPlane_ == 8)) return static_cast<std::size_t>(rowBytes_);
    if (planes_ == 3 && bitsPerPlane_ == 8) return 3 * static_cast<std::size_t>(width_);
    return static_cast<std::size_t>(width_);
}

void Reader::refill(bool onlyWhenLow) {
    const int32_t lineBytes = rowBytes_ + skipBytes_;
    if (!moreInput_ || (onlyWhenLow && inputCount_ > 2 * lineBytes)) return;
    // Copying front to back works even when the ranges overlap, because the target is never ahead
    // of the source.
    for (int32_t i = 0; i < inputCount_; ++i) {
        inputBuffer_[static_cast<std::size_t>(i)] = inputBuffer_[static_cast<std::size_t>(inputPos_ + i)];
    }
    inputPos_ = 0;
    const int32_t size = static_cast<int32_t>(inputBuffer_.size());
    while (inputCount_ < size && streamPos_ < file_.size()) {
        inputBuffer_[static_cast<std::size_t>(inputCount_++)] = file_[streamPos_++];
    }
    codec_.setInput(inputBuffer_.data(), inputCount_);
    // A buffer left partly empty means the file is used up, which is what ends the loop in
    // readRow.
    moreInput_ = inputCount_ == size;
}

void Reader::readRow(int32_t rowIndex, uint8_t* buffer) {
    if (rowIndex == 0) {
        streamPos_ = 128;
        inputCount_ = 0;
        inputPos_ = 0;
        moreInput_ = true;
        codec_.runCount = 0;
    }
    uint8_t* target = planeBuffer_.empty() ? buffer : planeBuffer_.data();
    refill(true);
    codec_.beginLine();
    for (;;) {
        const bool complete = codec_.resumeLine(target);
        inputCount_ = codec_.available;
        inputPos_ = static_cast<int32_t>(codec_.input - inputBuffer_.data());
        if (complete || !moreInput_) break;
        refill(false);
    }
    if (!planeBuffer_.empty()) {
        assembleRow(LineShape{bitsPerPlane_, planes_, width_, bytesPerLine_, rowBytes_}, planeBuffer_.data(), buffer);
    }
}

void assembleRow(const LineShape& shape, const uint8_t* line, uint8_t* out) {
    if (shape.planes == 1) {
        const int32_t perByte = 8 / shape.bitsPerPlane;
        for (int32_t x = 0; x < shape.width && x / perByte < shape.rowBytes; ++x) {
            // The leftmost pixel sits in the highest bits: at 2 bits per pixel, x = 1 gives shift
            // 4.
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
                // Plane p supplies bit p of the index. For x = 9 that is bit 6 of the plane's
                // second byte; pixels past the plane's bytes become 0.
                if (x / 8 < shape.bytesPerLine && ((line[at] >> (7 - x % 8)) & 1) != 0) {
                    index = static_cast<uint8_t>(index | (1 << p));
                }
            }
            out[x] = index;
        }
    }
}

}  // namespace reference
