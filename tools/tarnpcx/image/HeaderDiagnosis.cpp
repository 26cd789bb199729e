// Why the module refused a file, found in its bytes: the module says only
// yes or no, and a user needs the reason.

#include "image/HeaderDiagnosis.h"

#include <cstdio>

#include "input/DcxDirectory.h"
#include "PcxFormat.h"
#include "text/Text.h"

namespace tarnpcx {

namespace {

using pcxformat::kManufacturer;
using pcxformat::kTrailerBytes;
using pcxformat::kTrailerMarker;
constexpr int64_t kLargestStreamFile = kLargestReadableInput;

}  // namespace

FileFacts gatherFileFacts(const InputFile& input, int64_t offset, int64_t length) {
    FileFacts facts;
    facts.size = length;
    input.readAt(offset, facts.head, static_cast<std::size_t>(length < PcxHeader::kSize ? length : PcxHeader::kSize));
    if (facts.size >= kTrailerBytes && facts.size <= kLargestStreamFile) {
        uint8_t marker = 0;
        if (input.readAt(offset + length - kTrailerBytes, &marker, 1) == 1) {
            facts.trailerMarker = marker;
        }
    }
    return facts;
}

std::string describeLayout(int32_t bitsPerPlane, int32_t planes) {
    return plural(bitsPerPlane, "bit", "bits") + " x " + plural(planes, "plane", "planes");
}

bool resolutionLooksReal(int32_t horizontal, int32_t vertical) {
    if (horizontal <= 0 || vertical <= 0) {
        return false;
    }
    const double ratio = horizontal > vertical ? double(horizontal) / vertical : double(vertical) / horizontal;
    return ratio <= 1.05 || (ratio >= 1.9 && ratio <= 2.1);
}

std::string explainUnrecognised(const FileFacts& facts) {
    const PcxHeader h = facts.header();
    if (facts.size < 4) {
        return "not a PCX file (" + plural(facts.size, "byte", "bytes") + " long)";
    }
    if (startsLikeDcx(facts.head, sizeof facts.head)) {
        return "not a PCX file: a DCX container, which holds PCX pages";
    }
    if (h.manufacturer != kManufacturer) {
        return "not a PCX file (first byte " + hexByte(h.manufacturer) + ", a PCX file starts with 0x0A)";
    }
    if (h.encoding == pcxformat::kEncodingNone) {
        return "unsupported encoding: the file is uncompressed (encoding 0); this reader takes only run-length "
               "encoded files (encoding 1)";
    }
    if (h.encoding != pcxformat::kEncodingRunLength) {
        return "header invalid: encoding " + std::to_string(h.encoding) + " is neither 0 (uncompressed) nor 1 "
               "(run-length)";
    }
    if (!pcxformat::isRecognisedVersion(h.version)) {
        return "header invalid: version " + std::to_string(h.version) + " is not one of 0, 2, 3 and 5";
    }
    return "not a PCX file (the reader does not recognise it)";
}

std::string explainRefused(const FileFacts& facts) {
    const PcxHeader h = facts.header();
    if (facts.size > kLargestStreamFile) {
        return "file too large: " + std::to_string(facts.size) + " bytes, the reader takes at most 2 GiB";
    }
    if (facts.size < PcxHeader::kSize) {
        return "header invalid: the file ends after " + plural(facts.size, "byte", "bytes") +
               ", inside the 128-byte header";
    }
    if (h.xMax < h.xMin) {
        return "header invalid: Xmax " + std::to_string(h.xMax) + " is less than Xmin " + std::to_string(h.xMin);
    }
    if (h.yMax < h.yMin) {
        return "header invalid: Ymax " + std::to_string(h.yMax) + " is less than Ymin " + std::to_string(h.yMin);
    }
    const PcxLayout layout = classifyPcxLayout(h.bitsPerPlane, h.planes);
    if (layout == PcxLayout::Unsupported) {
        return "unsupported layout: " + describeLayout(h.bitsPerPlane, h.planes);
    }
    if (layout == PcxLayout::Indexed8) {
        const int64_t shortest = PcxHeader::kSize + kTrailerBytes;
        if (facts.size < shortest) {
            return "file too short: " + plural(facts.size, "byte", "bytes") +
                   " cannot hold the header and the 256-colour palette that ends an 8-bit file";
        }
        if (facts.trailerMarker != kTrailerMarker) {
            return "256-colour palette missing: the byte 769 from the end is " +
                   hexByte(static_cast<uint32_t>(facts.trailerMarker)) + ", not 0x0C";
        }
    }
    return "the reader refused it (nothing wrong found in its header)";
}

}  // namespace tarnpcx
