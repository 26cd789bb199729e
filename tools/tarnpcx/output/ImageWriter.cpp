// The writer that picks the row sink for each format.

#include "output/ImageWriter.h"

#include <cstring>

#include "output/netpbm/NetpbmRowWriter.h"
#include "output/png/PngRowWriter.h"

namespace tarnpcx {

namespace {

// Rows as the PCX writer stores them: packed bits become one index a
// pixel; index and RGB rows are already so.
class LayoutRows final : public PcxRowSource {
public:
    // Sends a picture's rows to a PNG, PCX or netpbm writer. begin() chooses the writer by format,
    // keeps it in a member of its own and points sink_ at it; nextRow(), putRow() and finish()
    // then go through sink_. Their failures pass through failed(), which copies the sink's message
    // into error_. Before begin() has set a sink, those calls fail with "no writer".
    LayoutRows(RowLayout::Rows rows, uint32_t width) : rows_(rows), width_(width) {}
    bool pcxRow(const uint8_t* source, uint32_t, uint8_t* row, std::string&) const override {
        if (rows_ == RowLayout::Rows::Bits) {
            // The leftmost pixel is the top bit: pixel 10 is in byte 1, shifted down by 5.
            for (uint32_t x = 0; x < width_; ++x) row[x] = (source[x / 8] >> (7 - x % 8)) & 1;
        } else {
            // The cast makes the product a size_t, so that three times a large width does not wrap
            // at 32 bits where size_t is wider.
            std::memcpy(row, source, rows_ == RowLayout::Rows::Rgb ? 3 * static_cast<std::size_t>(width_) : width_);
        }
        return true;
    }

private:
    RowLayout::Rows rows_;
    uint32_t width_;
};

const char* kindName(NetpbmLayout::Kind kind) {
    switch (kind) {
        case NetpbmLayout::Kind::Bitmap:
            return "black and white";
        case NetpbmLayout::Kind::Greymap:
            return "grey";
        case NetpbmLayout::Kind::Pixmap:
            break;
    }
    return "colour";
}

}  // namespace

ImageWriter::ImageWriter() = default;
ImageWriter::~ImageWriter() = default;

bool ImageWriter::failed(bool ok) {
    // Returns `ok` unchanged, so callers can wrap a result in it; the first message stays.
    if (!ok && error_.empty()) {
        error_ = sink_ != nullptr ? sink_->error() : "no writer";
    }
    return ok;
}

bool ImageWriter::begin(std::FILE* file, OutputFormat format, const OutputPicture& picture, const PngSettings& png,
                        const FileThreads& threads) {
    if (format == OutputFormat::Png) {
        PngLayout layout;
        static_cast<RowLayout&>(layout) = picture.rows;
        layout.pixelsPerMetreX = picture.pixelsPerMetreX;
        layout.pixelsPerMetreY = picture.pixelsPerMetreY;
        png_ = std::make_unique<PngRowWriter>();
        // Set before the writer's begin(), so that failed() can fetch its message if that fails.
        sink_ = png_.get();
        return failed(png_->begin(file, layout, png, threads));
    }
    if (format == OutputFormat::Pcx) {
        // The PCX writer is given this object by reference, so it is kept in a member that
        // outlives the call.
        pcxRows_ = std::make_unique<LayoutRows>(picture.rows.rows, picture.pcx.width);
        pcx_ = std::make_unique<PcxRowWriter>();
        sink_ = pcx_.get();
        return failed(pcx_->begin(file, picture.pcx, *pcxRows_, picture.rows.rowBytes(), threads));
    }
    NetpbmLayout layout;
    static_cast<RowLayout&>(layout) = picture.rows;
    const NetpbmLayout::Kind smallest = smallestNetpbmKind(layout.rows, layout.colors, layout.palette);
    layout.pam = format == OutputFormat::Pam;
    if (format == OutputFormat::Pnm || format == OutputFormat::Pam) {
        layout.kind = smallest;
    } else {
        layout.kind = format == OutputFormat::Pbm   ? NetpbmLayout::Kind::Bitmap
                      : format == OutputFormat::Pgm ? NetpbmLayout::Kind::Greymap
                                                    : NetpbmLayout::Kind::Pixmap;
        // Kinds compare by size, smallest first: a grey picture is refused as PBM, while a black
        // and white one may go out as PPM.
        if (layout.kind < smallest) {
            error_ = std::string(outputFormatName(format)) + " cannot hold this " + kindName(smallest) +
                     " picture (.pnm or .pam picks a kind that can)";
            return false;
        }
    }
    netpbm_ = std::make_unique<NetpbmRowWriter>();
    sink_ = netpbm_.get();
    return failed(netpbm_->begin(file, layout, threads));
}

uint8_t* ImageWriter::nextRow() {
    uint8_t* const row = sink_ != nullptr ? sink_->nextRow() : nullptr;
    if (row == nullptr) {
        // Called for the message it stores; the null row already tells the caller.
        failed(false);
    }
    return row;
}

bool ImageWriter::putRow() { return failed(sink_ != nullptr && sink_->putRow()); }

bool ImageWriter::finish() { return failed(sink_ != nullptr && sink_->finish()); }

}  // namespace tarnpcx
