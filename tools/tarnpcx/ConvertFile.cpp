#include "ConvertFile.h"

#include <sys/stat.h>
#include <vector>

#include "ImageSource.h"
#include "Interruption.h"
#include "PngRowWriter.h"
#include "SafeOutputFile.h"

namespace tarnpcx {

namespace {

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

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
            layout.palette = image.colorMap();
            break;
        case RowKind::Rgb:
        case RowKind::NoPixels:
            layout.type = PngLayout::Type::Rgb8;
            break;
    }
    return layout;
}

}  // namespace

std::string convertFile(TarnFileAnalyzer& analyzer, const Conversion& conversion) {
    if (sameFile(conversion.input, conversion.output)) {
        return "the output " + conversion.output + " is the input file";
    }
    if (isFolder(conversion.output)) {
        return "cannot write " + conversion.output + ": it is a folder (to convert into a folder use -o " +
               conversion.output + ")";
    }
    // Checked again, without a race, when the file is moved into place; this
    // spares decoding a file whose output would be refused.
    if (!conversion.replace && exists(conversion.output)) {
        return "cannot write " + conversion.output + ": it exists (use --force to replace it)";
    }
    ImageSource image;
    if (image.open(analyzer, conversion.input) != OpenOutcome::Opened) {
        return image.error();
    }
    if (image.rowKind() == RowKind::NoPixels) {
        const PcxHeader header = image.facts().header();
        return "unsupported layout: " + describeLayout(header.bitsPerPlane, header.planes) +
               " holds no pixels to convert";
    }

    SafeOutputFile output;
    if (!output.create(conversion.output)) {
        return output.error();
    }
    PngRowWriter png;
    if (!png.begin(output.stream(), pngLayoutFor(image), conversion.png)) {
        return "cannot write " + conversion.output + ": " + png.error();
    }
    // Zeroed once: where a scan line is too short for the width, the reader
    // leaves the rest of the row as it was, so those pixels come out 0.
    std::vector<uint8_t> row(image.rowBytes(), 0);
    const auto height = static_cast<int32_t>(image.attributes().height);
    for (int32_t y = 0; y < height; ++y) {
        if (interruptionRequested()) {
            return "interrupted";
        }
        if (!image.readRow(y, row.data())) {
            return "the reader failed on row " + std::to_string(y);
        }
        if (!png.writeRow(row.data())) {
            return "cannot write " + conversion.output + ": " + png.error();
        }
    }
    if (!png.finish()) {
        return "cannot write " + conversion.output + ": " + png.error();
    }
    if (!output.commit(conversion.replace)) {
        return output.error();
    }
    return "";
}

}  // namespace tarnpcx
