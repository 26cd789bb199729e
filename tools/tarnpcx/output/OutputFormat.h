#ifndef TARNPCX_TOOL_OUTPUT_FORMAT_H
#define TARNPCX_TOOL_OUTPUT_FORMAT_H

// The formats convert writes, and one writer over all of them.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "output/pcx/PcxRowWriter.h"
#include "output/RowSink.h"

namespace tarnpcx {

class FileThreads;
class NetpbmRowWriter;
class PngRowWriter;
struct PngSettings;

// What `convert` writes. Pnm and Pam pick the smallest netpbm kind that
// holds the picture: bitmap, greymap or pixmap. Pcx writes a PCX file in
// the layout of the one read (see PcxRowWriter), or of a picture's colours.
enum class OutputFormat { Png, Pbm, Pgm, Ppm, Pnm, Pam, Pcx };

// "png", "pbm", "pgm", "ppm", "pnm", "pam", "pcx", in any case; false for others.
bool outputFormatNamed(const std::string& name, OutputFormat& format);
// From the extension of `path`; false when it has none of those.
bool outputFormatOfPath(const std::string& path, OutputFormat& format);
// Whether `path` ends in .dcx, in any case: the name pack writes.
bool isDcxName(const std::string& path);
// The format's name, which is also its extension.
const char* outputFormatName(OutputFormat format);
// Every format's name, in the order of the help text.
std::vector<std::string> outputFormatNames();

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
