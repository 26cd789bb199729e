#ifndef TARNPCX_PCX_PACKBITS_CODEC_H
#define TARNPCX_PCX_PACKBITS_CODEC_H

#include <cstdint>

#include "TarnCodec.h"
#include "ModuleAllocator.h"
#include "VectorSpans.h"

// PCX run-length decoder, one scan line per call. Part of a run that does not
// fit the current row is carried into the next one; the surplus bytes each
// scan line holds beyond the kept row are decoded and dropped.
class PcxPackbitsCodec final : public TarnCodec {
public:
    TARNPCX_MODULE_ALLOCATED

    enum class LineStatus { Complete, Starved };

    PcxPackbitsCodec() noexcept = default;
    ~PcxPackbitsCodec() = default;
    TARN_DELETING_SLOT(PcxPackbitsCodec)

    int32_t setup(int32_t width, int32_t bitsPerPixel) override;
    int32_t decodeRow(uint8_t* out) override;
    void reserved4() override {}
    void setInput(const uint8_t* data, int32_t count) override;
    int32_t available() override { return available_; }
    const char* name() override;
    int32_t reserved8() override { return 1; }
    int32_t reserved9(int32_t) override { return 0; }
    int32_t reserved10(int32_t) override { return 1; }
    TarnCodec* newInstance() override;

    // Resumable form of decodeRow for a reader that can refill its input in
    // the middle of a scan line: beginLine, then continueLine until it is
    // Complete or no more input exists. A marker whose value byte is not yet
    // buffered is left unconsumed.
    void beginLine() noexcept;
    LineStatus continueLine(uint8_t* out) noexcept;

    // The reader restarts at row 0 and tunes the drop through these.
    void clearCarriedRun() noexcept { runCount_ = 0; }
    void setSkipBytes(int32_t skipBytes) noexcept { skipBytes_ = skipBytes; }

    // The vector decoder that takes the bulk of each row before the byte
    // loop; none leaves every byte to the loop. The reader sets it in open
    // from its kernel set.
    void setSpanDecoder(SpanDecoder decoder) noexcept { spanDecoder_ = decoder; }
    SpanDecoder spanDecoder() const noexcept { return spanDecoder_; }

    int32_t rowBytes() const noexcept { return rowBytes_; }
    int32_t runValue() const noexcept { return runValue_; }
    int32_t runCount() const noexcept { return runCount_; }
    int32_t skipBytes() const noexcept { return skipBytes_; }
    const uint8_t* inputPosition() const noexcept { return input_; }

private:
    enum class Phase : int32_t { Row, Drop, Done };

    void decodeIntoRow(uint8_t* out) noexcept;
    void startDrop() noexcept;
    void dropBytes() noexcept;
    bool markerPending() const noexcept { return available_ == 1 && *input_ >= 0xC0; }

    const uint8_t* input_ = nullptr;
    int32_t rowBytes_ = 0;
    int32_t available_ = 0;
    int32_t runValue_ = 0;
    int32_t runCount_ = 0;
    int32_t skipBytes_ = 0;

    // Progress through the current scan line.
    Phase phase_ = Phase::Done;
    int32_t lineWritten_ = 0;
    int32_t dropLeft_ = 0;
    SpanDecoder spanDecoder_ = nullptr;
};

#endif
