// The output formats by name and extension, and the writer that picks
// the row sink for each.

#include "output/OutputFormat.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "PcxFormat.h"
#include "image/ImageSource.h"
#include "output/NetpbmRowWriter.h"
#include "output/PcxRowWriter.h"
#include "output/PngRowWriter.h"
#include "platform/Paths.h"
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

// The rows as the image gives them.
void describeRows(const ImageSource& image, RowLayout& layout) {
    layout.width = static_cast<uint32_t>(image.attributes().width);
    layout.height = static_cast<uint32_t>(image.attributes().height);
    switch (image.rowKind()) {
        case RowKind::Monochrome:
            layout.rows = RowLayout::Rows::Bits;
            break;
        case RowKind::Indexed:
            layout.rows = RowLayout::Rows::Indices;
            layout.colors = image.colors();
            layout.palette = image.palette();
            break;
        case RowKind::Rgb:
        case RowKind::NoPixels:
            layout.rows = RowLayout::Rows::Rgb;
            break;
    }
}

PngLayout pngLayoutFor(const ImageSource& image) {
    PngLayout layout;
    describeRows(image, layout);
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
    if (dot == std::string::npos || dot < platform::nameStart(path)) {
        return false;
    }
    return outputFormatNamed(path.substr(dot + 1), format);
}

bool isDcxName(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || path.size() - dot != 4) {
        return false;
    }
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "dcx";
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
        error_ = sink_ != nullptr ? sink_->error() : "no writer";
    }
    return ok;
}

bool ImageWriter::begin(std::FILE* file, OutputFormat format, const ImageSource& image, const PngSettings& png,
                        const FileThreads& threads) {
    if (format == OutputFormat::Png) {
        png_ = std::make_unique<PngRowWriter>();
        sink_ = png_.get();
        return failed(png_->begin(file, pngLayoutFor(image), png, threads));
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
            picture.palette.assign(image.palette(), image.palette() + 3 * static_cast<std::size_t>(image.colors()));
        }
        // Readers differ on where the colours of up to 16 come from (the
        // header's table or a built-in one, by the version, and for 1 bit
        // the header or black and white): the same version and table show
        // the rewrite as each showed the file. A version the analyzer
        // declines becomes 5, with the colours the tool shows.
        if (header.bitsPerPlane * header.planes <= 4 && pcxformat::isRecognisedVersion(header.version)) {
            picture.version = header.version;
            picture.headerTable.assign(image.facts().head + PcxHeader::kPaletteOffset,
                                       image.facts().head + PcxHeader::kPaletteOffset + pcxformat::kHeaderPaletteBytes);
        }
        pcxRows_ = std::make_unique<ModuleRows>(image.rowKind(), picture.width);
        pcx_ = std::make_unique<PcxRowWriter>();
        sink_ = pcx_.get();
        return failed(pcx_->begin(file, picture, *pcxRows_, image.rowBytes(), threads));
    }
    NetpbmLayout layout;
    describeRows(image, layout);
    const NetpbmLayout::Kind smallest = smallestNetpbmKind(layout.rows, layout.colors, layout.palette);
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
    sink_ = netpbm_.get();
    return failed(netpbm_->begin(file, layout, threads));
}

uint8_t* ImageWriter::nextRow() {
    uint8_t* const row = sink_ != nullptr ? sink_->nextRow() : nullptr;
    if (row == nullptr) {
        failed(false);
    }
    return row;
}

bool ImageWriter::putRow() { return failed(sink_ != nullptr && sink_->putRow()); }

bool ImageWriter::finish() { return failed(sink_ != nullptr && sink_->finish()); }

}  // namespace tarnpcx
