#ifndef TARNPCX_TOOL_PCX_ROW_WRITER_H
#define TARNPCX_TOOL_PCX_ROW_WRITER_H

// The PCX writer and the layouts it writes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "output/BandedWriter.h"
#include "output/RowSink.h"
#include "work/ThreadBudget.h"

namespace tarnpcx {

// The layouts the tool writes: each one every PCX reader the tool is tested
// with takes, but 1 bit x 3 planes, which Pillow refuses.
struct PcxLayoutChoice {
    uint8_t bitsPerPlane = 8;
    uint8_t planes = 1;
    bool rgb() const { return bitsPerPlane == 8 && planes == 3; }
    // Colours the layout holds (0 for 24 bits).
    int colors() const { return rgb() ? 0 : 1 << (bitsPerPlane * planes); }
};

// The most pixels a side the header's 16-bit fields hold for a layout:
// Xmax and Ymax are 16 bits, and so is each plane's byte count.
uint32_t largestPcxSide(const PcxLayoutChoice& layout);

// Bytes per plane's scan line as written, the rest of the last byte and
// any byte beyond the pixels zero. One plane's line is padded to be even,
// as the format asks; planes' lines are not padded at all: Pillow steps
// from plane to plane by the pixels' bytes, not the header's count, and so
// misreads padded ones, while every other reader takes both.
int32_t pcxBytesPerLine(uint32_t width, const PcxLayoutChoice& layout);

struct PcxPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    PcxLayoutChoice layout;
    // Red, green, blue for each index, in order; up to 256 entries.
    std::vector<uint8_t> palette;
    // A PCX rewritten: its version byte and its header's 48 bytes of
    // colours as they were, instead of version 5 and `palette` (layouts of
    // up to 16 colours only).
    uint8_t version = 5;
    std::vector<uint8_t> headerTable;
    int32_t hDpi = 72;
    int32_t vDpi = 72;
};

// Turns a band's source rows into the rows the layout stores: one index
// byte a pixel, or red, green, blue for 24 bits. Called on several threads
// at once; answers false, saying why, at the first pixel it cannot place.
class PcxRowSource {
public:
    virtual ~PcxRowSource() = default;
    virtual bool pcxRow(const uint8_t* source, uint32_t y, uint8_t* row, std::string& error) const = 0;
};

// Writes one PCX file: version 5, run-length encoded, every plane's line
// encoded on its own with the bytes per line above, and for
// 8 bits the 256-colour trailer with its marker. Bands of rows are
// converted and encoded on the band pool's workers and written in order.
// As a RowSink it takes rows one at a time (the place for the next row is
// in the band being filled); writeBand() hands over a band made elsewhere.
class PcxRowWriter final : public RowSink, private BandedWriter::Format {
public:
    PcxRowWriter();
    ~PcxRowWriter() override;
    PcxRowWriter(const PcxRowWriter&) = delete;
    PcxRowWriter& operator=(const PcxRowWriter&) = delete;

    // `source` outlives the writer.
    bool begin(std::FILE* file, const PcxPicture& picture, const PcxRowSource& source, std::size_t sourceRowBytes,
               const FileThreads& threads);
    // Rows `first` to `first + count` - 1, sourceRowBytes each, back to back.
    bool writeBand(std::vector<uint8_t> band, uint32_t first, uint32_t count);

    std::size_t rowBytes() const override { return sourceRowBytes_; }
    uint8_t* nextRow() override;
    bool putRow() override;
    bool finish() override;
    const std::string& error() const override { return error_; }
    // Whether the failure error() tells is the picture's (a row the source
    // could not turn into the layout's) rather than the output's.
    bool pictureFault() const;

    // Rows in a band that keeps each worker busy and memory small.
    uint32_t bandRows() const;

private:
    // A band converted and encoded, then written.
    bool openBand(std::size_t slot, uint64_t first, std::string& error) override;
    uint8_t* bandRow(std::size_t slot, std::size_t index) override;
    void closeBand(std::size_t slot, std::size_t rows, bool last) override;
    std::string makeBand(std::size_t slot, unsigned thread) override;
    std::string deliverBand(std::size_t slot) override;

    struct Slot {
        std::vector<uint8_t> rows;
        uint32_t first = 0, count = 0;
        std::vector<uint8_t> encoded;
    };
    bool fail(const std::string& message);
    bool failed(bool ok);
    bool put(const uint8_t* bytes, std::size_t count);

    std::FILE* file_ = nullptr;
    PcxPicture picture_;
    const PcxRowSource* source_ = nullptr;
    std::size_t sourceRowBytes_ = 0;
    int32_t bytesPerLine_ = 0;
    bool failed_ = false;
    std::string error_;
    std::vector<Slot> slots_;
    std::atomic<uint32_t> pictureFaultAt_{UINT32_MAX};  // first row of the earliest band whose rows failed
    uint32_t writeFaultAt_ = UINT32_MAX;                 // first row of the band whose write failed
    BandedWriter bands_{*this};  // last: its workers stop before the slots go
};

// Packs one stored row (index bytes, or RGB triples for 24 bits) into the
// layout's plane lines, `bytesPerLine` each, and encodes them onto `out`.
void encodePcxRow(const uint8_t* row, uint32_t width, const PcxLayoutChoice& layout, int32_t bytesPerLine,
                  std::vector<uint8_t>& scratch, std::vector<uint8_t>& out);

}  // namespace tarnpcx

#endif
