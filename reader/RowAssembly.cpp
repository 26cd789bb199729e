// Scan-line delivery: input refill, decoding, and conversion to the output layout.
#include <cstddef>
#include <cstring>

#include "PcxFileReader.h"
#include "KernelSets.h"

int32_t PcxFileReader::readRow(int32_t rowIndex, uint8_t* buffer) {
    if (state_ != State::Open) {
        return 0;
    }
    uint8_t nowhere = 0;
    if (buffer == nullptr) {
        // A host sizing an empty row with a container passes null; such a
        // row still takes its scan line from the data. Any other row needs room.
        if (planeBuffer_ != nullptr || rowBytes_ != 0) {
            return 0;
        }
        buffer = &nowhere;
    }
    if (rowIndex == 0) {
        rowsStarted_ = false;
        if (stream_->seek(PcxHeader::kSize, 0) != PcxHeader::kSize) {
            return 0;  // decoding from wherever the stream stands would give wrong rows
        }
        streamPosition_ = PcxHeader::kSize;
        inputFailed_ = false;
        inputCount_ = 0;
        inputPos_ = inputBuffer_;
        moreInput_ = 1;
        codec_.clearCarriedRun();
        rowsStarted_ = true;
    } else if (!rowsStarted_) {
        return 0;
    }
    uint8_t* target = planeBuffer_ != nullptr ? planeBuffer_ : buffer;
    refillInput(true);
    decodeScanLine(target);
    if (inputFailed_) {
        rowsStarted_ = false;  // rows resume only from a restart at row 0
        return 0;
    }
    if (planeBuffer_ != nullptr) {
        assembleRow(buffer);
    }
    return 1;
}

void PcxFileReader::decodeScanLine(uint8_t* target) {
    codec_.beginLine();
    // Valid data never starves a line while the refill rule holds, but
    // zero-length runs or a marker split from its value byte can: then top
    // up and finish the same line instead of cutting it short.
    while (codec_.continueLine(target) == PcxPackbitsCodec::LineStatus::Starved && moreInput_ != 0) {
        inputCount_ = codec_.available();
        inputPos_ = codec_.inputPosition();
        refillInput(false);
    }
    inputCount_ = codec_.available();
    inputPos_ = codec_.inputPosition();
}

void PcxFileReader::refillInput(bool whenLow) {
    const int32_t lineBytes = rowBytes_ + skipBytes_;
    if (moreInput_ == 0 || (whenLow && inputCount_ > 2 * lineBytes)) {
        return;
    }
    const int32_t room = inputSize_ - inputCount_;
    // Unread bytes stay where they are while the read still fits behind them.
    std::ptrdiff_t at = inputPos_ - inputBuffer_;
    if (at + inputSize_ > inputCapacity_) {
        if (inputCount_ > 0) {
            std::memmove(inputBuffer_, inputPos_, static_cast<size_t>(inputCount_));
        }
        at = 0;
    }
    uint8_t* const start = inputBuffer_ + at;
    inputPos_ = start;
    const int32_t untilEnd = streamSize_ - streamPosition_;
    const int32_t expected = room < untilEnd ? room : untilEnd;
    int32_t got = stream_->read(start + inputCount_, room);
    if (got != expected) {
        // Open learnt the stream's size, so any other count is a failed read,
        // not the end of the data; only bytes it vouched for are decoded.
        inputFailed_ = true;
        got = got < 0 ? 0 : (got > expected ? expected : got);
    }
    streamPosition_ += got;
    inputCount_ += got;
    codec_.setInput(start, inputCount_);
    moreInput_ = inputCount_ == inputSize_ ? 1 : 0;
}

void PcxFileReader::assembleRow(uint8_t* buffer) noexcept {
    if (planes_ == 1) {
        kernels_->unpack(planeBuffer_, rowBytes_, bitsPerPixel_, width_, buffer);
    } else if (bitsPerPixel_ == 24) {
        kernels_->interleave(planeBuffer_, bytesPerLine_, width_, buffer);
    } else {
        kernels_->merge(planeBuffer_, static_cast<int32_t>(planes_), bytesPerLine_, width_, wholeBytes_, tailMask_, buffer);
    }
}
