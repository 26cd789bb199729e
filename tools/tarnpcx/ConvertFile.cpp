#include "ConvertFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "ImageSource.h"
#include "Interruption.h"
#include "PngRowWriter.h"
#include "RunLengthWalk.h"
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

std::string plural(int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What is wrong with an opened image, learnt before any row is decoded.
struct Soundness {
    std::string refusal;   // nothing is written: too many pixels, or the file cannot be read
    std::string damage;    // the rows can be written, but not all of them are in the file
    int64_t rowsHeld = 0;  // rows the data really holds
};

Soundness checkSoundness(const ImageSource& image, const Conversion& conversion) {
    Soundness sound;
    const int64_t width = image.attributes().width;
    const int64_t height = image.attributes().height;
    sound.rowsHeld = height;
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (conversion.maxPixels != 0 && pixels > conversion.maxPixels) {
        sound.refusal = "image too large: " + std::to_string(width) + " x " + std::to_string(height) + " is " +
                        std::to_string(pixels) + " pixels, more than the limit of " +
                        std::to_string(conversion.maxPixels) + " (--max-pixels sets it)";
        return sound;
    }
    const PcxHeader header = image.facts().header();
    const int64_t neededPerLine = (width * header.bitsPerPlane + 7) / 8;
    if (header.bytesPerLine < neededPerLine) {
        sound.damage = "header invalid: " + plural(header.bytesPerLine, "byte", "bytes") + " per line cannot hold " +
                       std::to_string(width) + " pixels of " + plural(header.bitsPerPlane, "bit", "bits") + " (" +
                       std::to_string(neededPerLine) + " needed)";
    }
    const ScanLineCount count = countScanLines(conversion.input, header, image.facts().size, height);
    if (!count.readError.empty()) {
        sound.refusal = "cannot read: " + count.readError;
        return sound;
    }
    sound.rowsHeld = count.wholeLines;
    if (sound.damage.empty() && sound.rowsHeld < height) {
        sound.damage = "damaged: the image data ends after " + std::to_string(sound.rowsHeld) + " of " +
                       plural(height, "scan line", "scan lines");
    }
    return sound;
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
    if (!conversion.replace && exists(conversion.output) && !SafeOutputFile::isStream(conversion.output)) {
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

    const Soundness sound = checkSoundness(image, conversion);
    if (!sound.refusal.empty()) {
        return sound.refusal;
    }
    if (!sound.damage.empty() && !conversion.recover) {
        return sound.damage + " (--recover writes what it holds)";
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
        if (y >= sound.rowsHeld) {
            // Past the end of the data the reader repeats stale bytes; what
            // is not in the file comes out as colour 0 instead.
            if (y == sound.rowsHeld) {
                std::fill(row.begin(), row.end(), 0);
            }
        } else if (!image.readRow(y, row.data())) {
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
    return sound.damage.empty() ? "" : sound.damage + "; wrote what it holds to " + conversion.output;
}

}  // namespace tarnpcx
