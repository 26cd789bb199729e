#include "output/OutputFormat.h"

#include <algorithm>
#include <cstring>

#include "image/ImageSource.h"
#include "output/NetpbmRowWriter.h"
#include "output/PcxRowWriter.h"
#include "output/PngRowWriter.h"
#include "text/Text.h"

namespace tarnpcx {

namespace {

struct FormatName {
    OutputFormat format;
    const char* name;
};
constexpr FormatName kFormats[] = {
    {OutputFormat::Png, "png"}, {OutputFormat::Pbm, "pbm"}, {OutputFormat::Pgm, "pgm"},
    {OutputFormat::Ppm, "ppm"}, {OutputFormat::Pnm, "pnm"}, {OutputFormat::Pam, "pam"},
    {OutputFormat::Pcx, "pcx"},
};

// The module's rows as the PCX writer stores them: a 1-bit row's packed
// bits become one index a pixel; index and RGB rows are already so.
class ModuleRows final : public PcxRowSource {
public:
    ModuleRows(RowKind kind, uint32_t width) : kind_(kind), width_(width) {}
    bool pcxRow(const uint8_t* source, uint32_t, uint8_t* row, std::string&) const override {
        if (kind_ == RowKind::Monochrome) {
            for (uint32_t x = 0; x < width_; ++x) row[x] = (source[x / 8] >> (7 - x % 8)) & 1;
        } else {
            std::memcpy(row, source, kind_ == RowKind::Rgb ? 3 * static_cast<std::size_t>(width_) : width_);
        }
        return true;
    }

private:
    RowKind kind_;
    uint32_t width_;
};

// Inches to metres, rounded, for pHYs.
uint32_t perMetre(int32_t perInch) { return static_cast<uint32_t>((perInch * 10000 + 127) / 254); }

PngLayout pngLayoutFor(const ImageSource& image) {
    PngLayout layout;
    layout.width = static_cast<uint32_t>(image.attributes().width);
    layout.height = static_cast<uint32_t>(image.attributes().height);
    switch (image.rowKind()) {
        case RowKind::Monochrome:
            layout.type = PngLayout::Type::Grey1;
            break;
        case RowKind::Indexed:
            layout.type = PngLayout::Type::Palette;
            layout.colours = image.colours();
            layout.palette = image.palette();
            break;
        case RowKind::Rgb:
        case RowKind::NoPixels:
            layout.type = PngLayout::Type::Rgb8;
            break;
    }
    const PcxHeader header = image.facts().header();
    if (resolutionLooksReal(header.hDpi, header.vDpi)) {
        layout.pixelsPerMetreX = perMetre(header.hDpi);
        layout.pixelsPerMetreY = perMetre(header.vDpi);
    }
    return layout;
}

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

bool resolutionLooksReal(int32_t horizontal, int32_t vertical) {
    if (horizontal <= 0 || vertical <= 0) {
        return false;
    }
    const double ratio = horizontal > vertical ? double(horizontal) / vertical : double(vertical) / horizontal;
    return ratio <= 1.05 || (ratio >= 1.9 && ratio <= 2.1);
}

bool outputFormatNamed(const std::string& name, OutputFormat& format) {
    const std::string lower = lowerCase(name);
    for (const FormatName& entry : kFormats) {
        if (lower == entry.name) {
            format = entry.format;
            return true;
        }
    }
    return false;
}

bool outputFormatOfPath(const std::string& path, OutputFormat& format) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return false;
    }
    return outputFormatNamed(path.substr(dot + 1), format);
}

const char* outputFormatName(OutputFormat format) {
    for (const FormatName& entry : kFormats) {
        if (entry.format == format) {
            return entry.name;
        }
    }
    return "png";
}

std::vector<std::string> outputFormatNames() {
    std::vector<std::string> names;
    for (const FormatName& entry : kFormats) {
        names.push_back(entry.name);
    }
    return names;
}

ImageWriter::ImageWriter() = default;
ImageWriter::~ImageWriter() = default;

bool ImageWriter::failed(bool ok) {
    if (!ok && error_.empty()) {
        error_ = png_ != nullptr      ? png_->error()
                 : netpbm_ != nullptr ? netpbm_->error()
                 : pcx_ != nullptr    ? pcx_->error()
                                      : "no writer";
    }
    return ok;
}

bool ImageWriter::begin(std::FILE* file, OutputFormat format, const ImageSource& image, const PngSettings& png) {
    if (format == OutputFormat::Png) {
        png_ = std::make_unique<PngRowWriter>();
        return failed(png_->begin(file, pngLayoutFor(image), png));
    }
    if (format == OutputFormat::Pcx) {
        // The layout of the file read, written the way every reader takes.
        const PcxHeader header = image.facts().header();
        PcxPicture picture;
        picture.width = static_cast<uint32_t>(image.attributes().width);
        picture.height = static_cast<uint32_t>(image.attributes().height);
        picture.layout = {header.bitsPerPlane, header.planes};
        if (header.hDpi > 0 && header.vDpi > 0) {
            picture.hDpi = header.hDpi;
            picture.vDpi = header.vDpi;
        }
        if (image.rowKind() == RowKind::Monochrome) {
            picture.palette = {0, 0, 0, 255, 255, 255};
        } else if (image.rowKind() == RowKind::Indexed) {
            picture.palette.assign(image.palette(), image.palette() + 3 * static_cast<std::size_t>(image.colours()));
        }
        rowBytes_ = image.rowBytes();
        pcxRows_ = std::make_unique<ModuleRows>(image.rowKind(), picture.width);
        pcx_ = std::make_unique<PcxRowWriter>();
        return failed(pcx_->begin(file, picture, *pcxRows_, rowBytes_, png.threads));
    }
    NetpbmLayout layout;
    layout.width = static_cast<uint32_t>(image.attributes().width);
    layout.height = static_cast<uint32_t>(image.attributes().height);
    switch (image.rowKind()) {
        case RowKind::Monochrome:
            layout.rows = NetpbmLayout::Rows::Bits;
            break;
        case RowKind::Indexed:
            layout.rows = NetpbmLayout::Rows::Indices;
            layout.colours = image.colours();
            layout.palette = image.palette();
            break;
        case RowKind::Rgb:
        case RowKind::NoPixels:
            layout.rows = NetpbmLayout::Rows::Rgb;
            break;
    }
    const NetpbmLayout::Kind smallest = smallestNetpbmKind(layout.rows, layout.colours, layout.palette);
    layout.pam = format == OutputFormat::Pam;
    if (format == OutputFormat::Pnm || format == OutputFormat::Pam) {
        layout.kind = smallest;
    } else {
        layout.kind = format == OutputFormat::Pbm   ? NetpbmLayout::Kind::Bitmap
                      : format == OutputFormat::Pgm ? NetpbmLayout::Kind::Greymap
                                                    : NetpbmLayout::Kind::Pixmap;
        if (layout.kind < smallest) {
            error_ = std::string(outputFormatName(format)) + " cannot hold this " + kindName(smallest) +
                     " picture (.pnm or .pam picks a kind that can)";
            return false;
        }
    }
    netpbm_ = std::make_unique<NetpbmRowWriter>();
    // The kernel's copy into the file limits the pace; a few workers keep up with it.
    constexpr unsigned kMaxNetpbmWorkers = 3;
    return failed(netpbm_->begin(file, layout, png.threads > 1 ? std::min(png.threads - 1, kMaxNetpbmWorkers) : 0));
}

bool ImageWriter::flushPcxBand() {
    const uint32_t count = pcxCount_;
    pcxCount_ = 0;
    const uint32_t first = pcxFirst_;
    pcxFirst_ += count;
    std::vector<uint8_t> band;
    band.swap(pcxBand_);
    return count == 0 || pcx_->writeBand(std::move(band), first, count);
}

bool ImageWriter::writeRow(const uint8_t* row) {
    if (pcx_ != nullptr) {
        pcxBand_.insert(pcxBand_.end(), row, row + rowBytes_);
        return failed(++pcxCount_ < pcx_->bandRows() || flushPcxBand());
    }
    return failed(png_ != nullptr ? png_->writeRow(row) : netpbm_ != nullptr && netpbm_->writeRow(row));
}

bool ImageWriter::finish() {
    if (pcx_ != nullptr) {
        return failed(flushPcxBand() && pcx_->finish());
    }
    return failed(png_ != nullptr ? png_->finish() : netpbm_ != nullptr && netpbm_->finish());
}

}  // namespace tarnpcx
