// Scan-line delivery: input refill, decoding, and conversion to the output layout.
#include <cstddef>
#include <cstring>

#include "PcxFileReader.h"
#include "KernelSets.h"

int32_t PcxFileReader::readRow(int32_t rowIndex, uint8_t* buffer) {
    if (state != State::Open) {
        return 0;
    }
    uint8_t nowhere = 0;
    if (buffer == nullptr) {
        // A host sizing an empty row with a container passes null; such a
        // row still takes its scan line from the data. Any other row needs room.
        if (planeBuffer != nullptr || rowBytes != 0) {
            return 0;
        }
        buffer = &nowhere;
    }
    if (rowIndex == 0) {
        rowsStarted = false;
        if (stream->seek(PcxHeader::kSize, 0) != PcxHeader::kSize) {
            return 0;  // decoding from wherever the stream stands would give wrong rows
        }
        streamPosition = PcxHeader::kSize;
        inputFailed = false;
        inputCount = 0;
        inputPos = inputBuffer;
        moreInput = 1;
        codec.clearCarriedRun();
        rowsStarted = true;
    } else if (!rowsStarted) {
        return 0;
    }
    uint8_t* target = planeBuffer != nullptr ? planeBuffer : buffer;
    refillInput(true);
    decodeScanLine(target);
    if (inputFailed) {
        rowsStarted = false;  // rows resume only from a restart at row 0
        return 0;
    }
    if (planeBuffer != nullptr) {
        assembleRow(buffer);
    }
    return 1;
}

void PcxFileReader::decodeScanLine(uint8_t* target) {
    codec.beginLine();
    // Valid data never starves a line while the refill rule holds, but
    // zero-length runs or a marker split from its value byte can: then top
    // up and finish the same line instead of cutting it short.
    while (codec.continueLine(target) == PcxPackbitsCodec::LineStatus::Starved && moreInput != 0) {
        inputCount = codec.available();
        inputPos = codec.inputPosition();
        refillInput(false);
    }
    inputCount = codec.available();
    inputPos = codec.inputPosition();
}

void PcxFileReader::refillInput(bool whenLow) {
    const int32_t lineBytes = rowBytes + skipBytes;
    if (moreInput == 0 || (whenLow && inputCount > 2 * lineBytes)) {
        return;
    }
    const int32_t room = inputSize - inputCount;
    // Unread bytes stay where they are while the read still fits behind them.
    std::ptrdiff_t at = inputPos - inputBuffer;
    if (at + inputSize > inputCapacity) {
        if (inputCount > 0) {
            std::memmove(inputBuffer, inputPos, static_cast<size_t>(inputCount));
        }
        at = 0;
    }
    uint8_t* const start = inputBuffer + at;
    inputPos = start;
    const int32_t untilEnd = streamSize - streamPosition;
    const int32_t expected = room < untilEnd ? room : untilEnd;
    int32_t got = stream->read(start + inputCount, room);
    if (got != expected) {
        // Open learnt the stream's size, so any other count is a failed read,
        // not the end of the data; only bytes it vouched for are decoded.
        inputFailed = true;
        got = got < 0 ? 0 : (got > expected ? expected : got);
    }
    streamPosition += got;
    inputCount += got;
    codec.setInput(start, inputCount);
    moreInput = inputCount == inputSize ? 1 : 0;
}

void PcxFileReader::assembleRow(uint8_t* buffer) noexcept {
    if (planes == 1) {
        kernels->unpack(planeBuffer, rowBytes, bitsPerPixel, width, buffer);
    } else if (bitsPerPixel == 24) {
        kernels->interleave(planeBuffer, bytesPerLine, width, buffer);
    } else {
        kernels->merge(planeBuffer, static_cast<int32_t>(planes), bytesPerLine, width, wholeBytes, tailMask, buffer);
    }
}
