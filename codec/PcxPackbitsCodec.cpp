// The run-length decoder, a scan line per call: the run carried in from the
// row before, the kernel set's vector span decoder for the bulk where there
// is one, the byte loop for the rest, then the line's surplus bytes dropped.
#include "PcxPackbitsCodec.h"

#include <cstring>

#include "LiteralStretch.h"
#include "PcxRunLength.h"

#ifdef TARNPCX_PLANTED_FAULT
#include "PlantedFault.h"
#endif

namespace {
constexpr uint8_t kMarker = pcxrle::kRunMarker;
constexpr uint8_t kLengthMask = pcxrle::kRunLengthMask;
const char kCodecName[] = "ZSOFT PACKBITS";
}  // namespace

int32_t PcxPackbitsCodec::setup(int32_t width, int32_t bitsPerPixel) {
    // Wraps like the 32-bit arithmetic it stands for instead of overflowing.
    const int64_t bits = static_cast<int64_t>(width) * bitsPerPixel + 7;
    rowBytes_ = static_cast<int32_t>(static_cast<uint32_t>(bits / 8));
    runCount_ = 0;
    return rowBytes_;
}

void PcxPackbitsCodec::setInput(const uint8_t* data, int32_t count) {
    input_ = data;
    available_ = count < 0 ? 0 : count;
}

const char* PcxPackbitsCodec::name() { return kCodecName; }

TarnCodec* PcxPackbitsCodec::newInstance() { return moduleNew<PcxPackbitsCodec>(); }

int32_t PcxPackbitsCodec::decodeRow(uint8_t* out) {
    beginLine();
    if (continueLine(out) == LineStatus::Complete) {
        return 1;
    }
    // A row cut short by the end of the input counts as decoded unless a
    // value byte or bytes to drop are still owed.
    if (phase_ == Phase::Row) {
        return (markerPending() || skipBytes_ != 0) ? 0 : 1;
    }
    return 0;
}

void PcxPackbitsCodec::beginLine() noexcept {
    phase_ = Phase::Row;
    lineWritten_ = 0;
    dropLeft_ = 0;
}

PcxPackbitsCodec::LineStatus PcxPackbitsCodec::continueLine(uint8_t* out) noexcept {
    if (phase_ == Phase::Row) {
        decodeIntoRow(out);
        if (lineWritten_ < rowBytes_) {
            return LineStatus::Starved;
        }
        startDrop();
    }
    if (phase_ == Phase::Drop) {
        dropBytes();
        if (dropLeft_ > 0) {
            return LineStatus::Starved;
        }
        phase_ = Phase::Done;
    }
    return LineStatus::Complete;
}

void PcxPackbitsCodec::decodeIntoRow(uint8_t* out) noexcept {
    uint8_t* write = out + lineWritten_;
    int32_t remaining = rowBytes_ - lineWritten_;

    if (runCount_ != 0 && remaining > 0) {
        const int32_t n = runCount_ < remaining ? runCount_ : remaining;
        std::memset(write, runValue_, static_cast<std::size_t>(n));
        write += n;
        runCount_ -= n;
        remaining -= n;
    }

    if (spanDecoder_ != nullptr) {
        SpanCursor cursor{input_, static_cast<std::size_t>(available_), write, static_cast<std::size_t>(remaining),
                          runCount_, runValue_};
        spanDecoder_(cursor);
        runCount_ = cursor.runCount;
        runValue_ = cursor.runValue;
        input_ = cursor.input;
        available_ = static_cast<int32_t>(cursor.available);
        write = cursor.out;
        remaining = static_cast<int32_t>(cursor.remaining);
    }

    while (remaining > 0 && available_ > 0) {
        const uint8_t b = *input_;
        if (b < kMarker) {
            const int32_t limit = remaining < available_ ? remaining : available_;
            const int32_t n = static_cast<int32_t>(literalStretch(input_, static_cast<std::size_t>(limit)));
            std::memcpy(write, input_, static_cast<std::size_t>(n));
            write += n;
            input_ += n;
            available_ -= n;
            remaining -= n;
            continue;
        }
        if (available_ < 2) {
            break;  // value byte not buffered yet: leave the marker for the next refill
        }
        int32_t length = b & kLengthMask;
        const uint8_t value = input_[1];
#ifdef TARNPCX_PLANTED_FAULT
        // Only where this loop is the portable set's whole decoder.
        if (spanDecoder_ == nullptr && write > out && plantedFaultStrikes(b, value)) write[-1] ^= 0x01;
#endif
        input_ += 2;
        available_ -= 2;
        if (length > remaining) {
            runCount_ = length - remaining;
            runValue_ = value;
            length = remaining;
        }
        std::memset(write, value, static_cast<std::size_t>(length));
        write += length;
        remaining -= length;
    }
    lineWritten_ = rowBytes_ - remaining;
}

void PcxPackbitsCodec::startDrop() noexcept {
    phase_ = Phase::Drop;
    if (skipBytes_ == 0) {
        dropLeft_ = 0;
    } else if (runCount_ >= skipBytes_) {
        runCount_ -= skipBytes_;
        dropLeft_ = 0;
    } else {
        dropLeft_ = skipBytes_ - runCount_;
        runCount_ = 0;
    }
}

void PcxPackbitsCodec::dropBytes() noexcept {
    while (dropLeft_ > 0 && available_ > 0) {
        const uint8_t b = *input_;
        if (b < kMarker) {
            const int32_t limit = dropLeft_ < available_ ? dropLeft_ : available_;
            const int32_t n = static_cast<int32_t>(literalStretch(input_, static_cast<std::size_t>(limit)));
            input_ += n;
            available_ -= n;
            dropLeft_ -= n;
            continue;
        }
        if (available_ < 2) {
            break;
        }
        // A run reaching past the drop is consumed whole; its excess is lost.
        dropLeft_ -= b & kLengthMask;
        input_ += 2;
        available_ -= 2;
    }
}
