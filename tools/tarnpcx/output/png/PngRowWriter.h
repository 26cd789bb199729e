#ifndef TARNPCX_TOOL_PNG_ROW_WRITER_H
#define TARNPCX_TOOL_PNG_ROW_WRITER_H

// The PNG writer.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "output/png/BandDeflate.h"
#include "output/BandedWriter.h"
#include "output/RowSink.h"
#include "work/ThreadBudget.h"

namespace tarnpcx {

// Bits are stored as 1-bit greyscale (0 black), indices as a palette at
// the fewest bits that hold `colours` (2 to 256), RGB as 8-bit RGB.
struct PngLayout : RowLayout {
    // The resolution, written as pHYs when both are set; 0 when unknown.
    uint32_t pixelsPerMetreX = 0;
    uint32_t pixelsPerMetreY = 0;
};

struct PngSettings {
    int level = kDefaultLevel;  // kMinLevel to kMaxLevel
};

// Writes a PNG row by row. Rows gather into bands of about 256 KiB; each
// band is filtered and compressed on its own, on the band pool's threads,
// and written in order as one IDAT chunk, so memory stays at a few bands
// per thread whatever the image size. The rows are decoded into the band
// itself: for RGB beside the row above, which the filter needs; for bits
// and 8-bit indices, which are stored unfiltered, at their place in the
// filtered band; for fewer bits, one index a byte, packed by the thread
// that compresses the band.
class PngRowWriter : public RowSink, private BandedWriter::Format {
public:
    PngRowWriter();
    ~PngRowWriter() override;
    PngRowWriter(const PngRowWriter&) = delete;
    PngRowWriter& operator=(const PngRowWriter&) = delete;

    bool begin(std::FILE* file, const PngLayout& layout, const PngSettings& settings = PngSettings{},
               const FileThreads& threads = FileThreads());
    std::size_t rowBytes() const override { return layout_.rowBytes(); }
    uint8_t* nextRow() override;
    bool putRow() override;
    bool finish() override;
    const std::string& error() const override { return message_; }

    struct Band;  // defined where it is used

private:
    bool fail(const std::string& message);
    bool failed(bool ok);
    bool openBand(std::size_t slot, uint64_t first, std::string& error) override;
    uint8_t* bandRow(std::size_t slot, std::size_t index) override;
    void closeBand(std::size_t slot, std::size_t rows, bool last) override;
    std::string makeBand(std::size_t slot, unsigned thread) override;
    std::string deliverBand(std::size_t slot) override;
    bool writeChunk(const char* type, const uint8_t* prefix, std::size_t prefixSize, const uint8_t* body,
                    std::size_t bodySize, const uint8_t* suffix, std::size_t suffixSize);

    std::FILE* file_ = nullptr;
    PngLayout layout_;
    PngSettings settings_;
    bool failed_ = false;
    bool filtered_ = false;           // RGB: rows are filtered, so a band keeps the row above
    bool packed_ = false;             // indices of fewer than 8 bits, packed when the band is made
    std::size_t storedRowBytes_ = 0;  // a row as the file stores it, without its filter byte
    int paletteBits_ = 8;
    std::size_t bandRows_ = 1;
    std::size_t bandCount_ = 0;
    std::size_t imageBytes_ = 0;
    std::size_t bandsWritten_ = 0;  // by deliverBand(), one at a time
    uint32_t adler_ = 1;
    std::vector<uint8_t> lastRow_;  // RGB: the row above the next band's first row
    std::vector<std::unique_ptr<Band>> slots_;
    std::vector<std::unique_ptr<BandDeflater>> deflaters_;  // one for each of the pool's threads
    std::string message_;
    BandedWriter bands_{*this};  // last: its threads use the members above until it goes
};

}  // namespace tarnpcx

#endif
