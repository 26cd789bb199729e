// The output formats by name and extension, and the writer that picks
// the row sink for each.

#include "output/OutputFormat.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "output/netpbm/NetpbmRowWriter.h"
#include "output/pcx/PcxRowWriter.h"
#include "output/png/PngRowWriter.h"
#include "platform/Paths.h"
#include "text/Text.h"

namespace tarnpcx {

namespace {

// Holds both the table of format names and the writer that acts on a chosen format. The lookups
// turn a name or a path's extension into an OutputFormat; ImageWriter::begin() takes that value,
// builds the PNG, PCX or netpbm writer for it and points sink_ at it. From then on nextRow(),
// putRow() and finish() forward to the sink, and failed() brings its error message back into
// error_. begin() must come before the row calls, which otherwise fail with "no writer".
struct FormatName {
    OutputFormat format;
    const char* name;
};
// outputFormatNames() lists the names in this order, so moving an entry changes that list too.
constexpr FormatName kFormats[] = {
    {OutputFormat::Png, "png"}, {OutputFormat::Pbm, "pbm"}, {OutputFormat::Pgm, "pgm"},
    {OutputFormat::Ppm, "ppm"}, {OutputFormat::Pnm, "pnm"}, {OutputFormat::Pam, "pam"},
    {OutputFormat::Pcx, "pcx"},
};

// Rows as the PCX writer stores them: packed bits become one index a
// pixel; index and RGB rows are already so.
class LayoutRows final : public PcxRowSource {
public:
    LayoutRows(RowLayout::Rows rows, uint32_t width) : rows_(rows), width_(width) {}
    bool pcxRow(const uint8_t* source, uint32_t, uint8_t* row, std::string&) const override {
        if (rows_ == RowLayout::Rows::Bits) {
            // Reads bits from the top down: pixel 0 is bit 7 of byte 0, pixel 9 is bit 6 of byte
            // 1. Each becomes a whole byte of 0 or 1.
            for (uint32_t x = 0; x < width_; ++x) row[x] = (source[x / 8] >> (7 - x % 8)) & 1;
        } else {
            // Index rows take one byte a pixel and RGB rows three, so a width of 100 copies 100 or
            // 300 bytes.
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

// The table's names are lower case, so lowering `name` first makes the match ignore case. `format`
// keeps its old value when nothing matches.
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
    // Without the second test, the dot in "out.d/page" would be taken for the start of an
    // extension. A name ending in a dot passes on an empty extension, which matches no entry.
    if (dot == std::string::npos || dot < platform::nameStart(path)) {
        return false;
    }
    return outputFormatNamed(path.substr(dot + 1), format);
}

bool isDcxName(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    // Checks the length from the dot first, so that only a three-character extension is copied and
    // lowered: "x.DCX" passes with 5 - 1 = 4.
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

// Destroying a unique_ptr member needs the complete type it points to, which the writer headers
// included above supply.
ImageWriter::ImageWriter() = default;
ImageWriter::~ImageWriter() = default;

bool ImageWriter::failed(bool ok) {
    // A later failure does not overwrite the first message. The result is handed back as it came,
    // so true means success here despite the name.
    if (!ok && error_.empty()) {
        error_ = sink_ != nullptr ? sink_->error() : "no writer";
    }
    return ok;
}

bool ImageWriter::begin(std::FILE* file, OutputFormat format, const OutputPicture& picture, const PngSettings& png,
                        const FileThreads& threads) {
    if (format == OutputFormat::Png) {
        PngLayout layout;
        // Assigns just the RowLayout base; the fields PngLayout adds are filled separately below.
        static_cast<RowLayout&>(layout) = picture.rows;
        layout.pixelsPerMetreX = picture.pixelsPerMetreX;
        layout.pixelsPerMetreY = picture.pixelsPerMetreY;
        png_ = std::make_unique<PngRowWriter>();
        sink_ = png_.get();
        return failed(png_->begin(file, layout, png, threads));
    }
    if (format == OutputFormat::Pcx) {
        // Has to exist before pcx_->begin(), which takes it by reference, and is held in a member
        // so that it lasts while rows are written.
        pcxRows_ = std::make_unique<LayoutRows>(picture.rows.rows, picture.pcx.width);
        pcx_ = std::make_unique<PcxRowWriter>();
        sink_ = pcx_.get();
        return failed(pcx_->begin(file, picture.pcx, *pcxRows_, picture.rows.rowBytes(), threads));
    }
    NetpbmLayout layout;
    static_cast<RowLayout&>(layout) = picture.rows;
    // Worked out for PBM, PGM and PPM as well, since the check below needs it to refuse a kind too
    // small for the picture.
    const NetpbmLayout::Kind smallest = smallestNetpbmKind(layout.rows, layout.colors, layout.palette);
    layout.pam = format == OutputFormat::Pam;
    if (format == OutputFormat::Pnm || format == OutputFormat::Pam) {
        layout.kind = smallest;
    } else {
        layout.kind = format == OutputFormat::Pbm   ? NetpbmLayout::Kind::Bitmap
                      : format == OutputFormat::Pgm ? NetpbmLayout::Kind::Greymap
                                                    : NetpbmLayout::Kind::Pixmap;
        // Relies on the kinds being declared from smallest to largest: PGM passes for black and
        // white or grey rows and fails for colour ones.
        if (layout.kind < smallest) {
            // Written directly rather than through failed(), because the netpbm writer, whose
            // message that would fetch, is not made yet.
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
        // Records why there is no row; the return value is not needed.
        failed(false);
    }
    return row;
}

// The null test comes first, so a missing sink becomes a false result instead of a call through
// null.
bool ImageWriter::putRow() { return failed(sink_ != nullptr && sink_->putRow()); }

bool ImageWriter::finish() { return failed(sink_ != nullptr && sink_->finish()); }

}  // namespace tarnpcx
