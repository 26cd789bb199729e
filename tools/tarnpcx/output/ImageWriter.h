#ifndef TARNPCX_TOOL_IMAGE_WRITER_H
#define TARNPCX_TOOL_IMAGE_WRITER_H

// One writer over every format convert writes.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "output/Formats.h"
#include "output/RowSink.h"
#include "output/pcx/PcxRowWriter.h"

namespace tarnpcx {

class FileThreads;
class NetpbmRowWriter;
class PngRowWriter;
struct PngSettings;

// A picture to write, as its rows come: what every format needs, and what
// the PNG and PCX formats also record of it.
struct OutputPicture {
    RowLayout rows;
    // PNG: the resolution written as pHYs when both are set; 0 when unknown.
    uint32_t pixelsPerMetreX = 0;
    uint32_t pixelsPerMetreY = 0;
    // PCX: the layout, resolution, version and header colours to write
    // (its size and palette those of `rows`).
    PcxPicture pcx;
};

// Writes one picture in the chosen format, one row (as the reader gives it)
// at a time, through the writer of that format.
class ImageWriter : public RowSink {
public:
    ImageWriter();
    ~ImageWriter() override;
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    // False also when the format cannot hold the picture (a PBM of colours).
    // `png` tunes PNG output; `threads` are the file's share of the run's.
    bool begin(std::FILE* file, OutputFormat format, const OutputPicture& picture, const PngSettings& png,
               const FileThreads& threads);
    std::size_t rowBytes() const override { return sink_ != nullptr ? sink_->rowBytes() : 0; }
    uint8_t* nextRow() override;
    bool putRow() override;
    bool finish() override;
    const std::string& error() const override { return error_; }

private:
    bool failed(bool ok);

    std::unique_ptr<PngRowWriter> png_;
    std::unique_ptr<NetpbmRowWriter> netpbm_;
    std::unique_ptr<PcxRowSource> pcxRows_;
    std::unique_ptr<PcxRowWriter> pcx_;  // after its rows' source, which it uses
    RowSink* sink_ = nullptr;  // the one of them in use
    std::string error_;
};

}  // namespace tarnpcx

#endif
