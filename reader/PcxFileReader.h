#ifndef TARNPCX_PCX_FILE_READER_H
#define TARNPCX_PCX_FILE_READER_H

#include <cstdint>

#include "PcxPackbitsCodec.h"
#include "TarnFileReader.h"
#include "TarnStream.h"
#include "ModuleAllocator.h"
#include "PcxHeader.h"
#include "KernelSets.h"

// Reads one PCX file from a host stream: header and colour table in open,
// attributes through getTag, the compressed data through readStrip, and
// decoded rows through readRow. The reader never owns the stream.
class PcxFileReader final : public TarnFileReader {
public:
    TARNPCX_MODULE_ALLOCATED

    explicit PcxFileReader(TarnStream* stream_) noexcept;
    ~PcxFileReader();
    TARN_DELETING_SLOT(PcxFileReader)

    int32_t open(int32_t mode) override;
    void close() override;
    int32_t hostQuery() override;
    void hostNotify() override;
    int32_t reserved6() override { return 0; }
    int32_t reserved7() override { return 0; }
    int32_t reserved8(int32_t) override { return 0; }
    int32_t readRow(int32_t rowIndex, uint8_t* buffer) override;
    int32_t readStrip(int32_t stripIndex, uint8_t* buffer) override;
    int32_t getTag(int32_t tag, TarnTagValue* value) override;
    int32_t reserved12(int32_t, int32_t) override { return 0; }
    int32_t reserved13(int32_t, int32_t, int32_t) override { return 0; }
    int32_t reserved14(int32_t, int32_t) override { return 0; }
    int32_t reserved15(int32_t) override { return 0; }
    // Order 16 keeps the interface's zeroed record.

    // What open worked out.
    struct Geometry {
        int32_t rowBytes, skipBytes, inputSize, dataSize, paletteKind;
        bool hasPlaneBuffer;
    };

    PcxFileReader(const PcxFileReader&) = delete;
    PcxFileReader& operator=(const PcxFileReader&) = delete;

private:
    // Tests look inside through their peer alone; hosts see TarnFileReader.
    friend class PcxFileReaderPeer;
    Geometry geometry() const noexcept;
    const PcxPackbitsCodec& rowDecoder() const noexcept { return codec_; }
    int32_t bufferedInput() const noexcept { return inputCount_; }
    const KernelSet* kernelSet() const noexcept { return kernels_; }
    void useKernels(const KernelSet& set) noexcept {
        kernels_ = &set;
        codec_.setSpanDecoder(set.spans);
    }

    enum class State { Closed, Open, Failed };

    bool setUp();
    bool readColorTable(uint8_t version, PcxLayout layout);
    void releaseBuffers() noexcept;
    void refillInput(bool whenLow);
    void decodeScanLine(uint8_t* target);
    void assembleRow(uint8_t* buffer) noexcept;

    uint8_t* colorMap_ = nullptr;
    uint8_t* planeBuffer_ = nullptr;
    uint8_t* inputBuffer_ = nullptr;
    const uint8_t* inputPos_ = nullptr;
    int32_t bitsPerPixel_ = 0;
    uint32_t planes_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t bytesPerLine_ = 0;
    int32_t inputCount_ = 0;
    TarnStream* stream_;
    int32_t streamOpen_ = 0;
    int32_t paletteKind_ = 0;
    int32_t moreInput_ = 0;
    int32_t inputSize_ = 0;      // bytes a refill tops the buffered input up to
    int32_t inputCapacity_ = 0;  // bytes allocated for it
    int32_t dataSize_ = 0;
    int32_t skipBytes_ = 0;
    int32_t rowBytes_ = 0;
    int32_t wholeBytes_ = 0;
    uint32_t tailMask_ = 0x80;
    PcxPackbitsCodec codec_;
    // The span decoder and row conversions for what this processor runs,
    // chosen in open.
    const KernelSet* kernels_ = nullptr;

    State state_ = State::Closed;
    // Set by row 0; until then (after open or readStrip) the input state is unset.
    bool rowsStarted_ = false;
    // The file size the stream reported in open, and how far the rows have
    // read: a read that stops short of that size is a stream failure, not
    // the end of the data.
    int32_t streamSize_ = 0;
    int32_t streamPosition_ = 0;
    bool inputFailed_ = false;
};

#endif
