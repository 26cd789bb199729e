// Why the module refused a file, found in its bytes: the module says only
// yes or no, and a user needs the reason.

#include "PcxFileFacts.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "DcxContainer.h"
#include "MemoryStream.h"
#include "PcxFormat.h"
#include "Wording.h"

namespace hostkit {

namespace {

using pcxformat::kManufacturer;
using pcxformat::kTrailerBytes;
using pcxformat::kTrailerMarker;
// Each entry takes three bytes, so the header's table spans 48 bytes.
constexpr int32_t kHeaderPaletteColors = 16;

}  // namespace

FileFacts factsOfBytes(const uint8_t* bytes, int64_t size) {
    FileFacts facts;
    facts.size = size;
    // A file shorter than the header leaves the rest of head at the zeros FileFacts starts with,
    // so header() can parse it without reading past the data.
    std::memcpy(facts.head, bytes, static_cast<std::size_t>(std::min<int64_t>(size, PcxHeader::kSize)));
    // Otherwise the marker stays -1, which equals no byte value, so comparisons with
    // kTrailerMarker fail without a separate test for presence.
    if (size >= kTrailerBytes && size <= kLargestStreamFile) {
        facts.trailerMarker = bytes[size - kTrailerBytes];
    }
    return facts;
}

std::string describeLayout(int32_t bitsPerPlane, int32_t planes) {
    return plural(bitsPerPlane, "bit", "bits") + " x " + plural(planes, "plane", "planes");
}

std::string explainUnrecognised(const FileFacts& facts) {
    const PcxHeader h = facts.header();
    // This has to precede the field checks: missing bytes read as zero, so a file holding the
    // single byte 0x0A would otherwise be called uncompressed, from an encoding it does not
    // contain.
    if (facts.size < 4) {
        return "not a PCX file (" + plural(facts.size, "byte", "bytes") + " long)";
    }
    // Tested before the manufacturer byte, or a DCX file would get the vaguer message about its
    // first byte.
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

// Returns the first reason found, and the order matters: the sizes are settled before any field is
// trusted to come from the file rather than from zero fill.
std::string explainRefused(const FileFacts& facts) {
    const PcxHeader h = facts.header();
    if (facts.size > kLargestStreamFile) {
        return "file too large: " + std::to_string(facts.size) + " bytes, the reader takes at most 2 GiB";
    }
    if (facts.size < PcxHeader::kSize) {
        return "header invalid: the file ends after " + plural(facts.size, "byte", "bytes") +
               ", inside the 128-byte header";
    }
    // Equal bounds pass, because both are inclusive: Xmin 5 and Xmax 5 describe a picture one
    // pixel wide.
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
        // Must come before the marker test. In a file of 800 bytes the byte 769 from the end is at
        // index 31, inside the header, so its value would say nothing about a palette.
        if (facts.size < shortest) {
            return "file too short: " + plural(facts.size, "byte", "bytes") +
                   " cannot hold the header and the 256-colour palette that ends an 8-bit file";
        }
        // The size checks above guarantee that the marker was read, so the cast below never sees
        // -1.
        if (facts.trailerMarker != kTrailerMarker) {
            return "256-colour palette missing: the byte 769 from the end is " +
                   hexByte(static_cast<uint32_t>(facts.trailerMarker)) + ", not 0x0C";
        }
    }
    return "the reader refused it (nothing wrong found in its header)";
}

bool recognisedButForVersion(TarnFileAnalyzer& analyzer, const FileFacts& facts) {
    const auto known = static_cast<std::size_t>(std::min<int64_t>(facts.size, PcxHeader::kSize));
    // Without a second byte there is no version to replace, and a file already at that version
    // would only be asked about unchanged.
    if (known < 2 || facts.head[1] == pcxformat::kVersionWithPalette) {
        return false;
    }
    std::vector<uint8_t> head(facts.head, facts.head + known);
    // Only this copy is altered. Since the version is the one difference from what the analyzer
    // saw in these bytes, a yes now puts the refusal down to it.
    head[1] = pcxformat::kVersionWithPalette;
    // The probe holds at most the header, not the image data, and records no calls.
    MemoryStream probe(std::move(head), false);
    return analyzer.identify(&probe, nullptr) == 2;
}

std::string shortLinesWords(int32_t bytesPerLine, int64_t needed) {
    return "bytes per line " + std::to_string(bytesPerLine) + " is short for the width (" + std::to_string(needed) +
           " needed)";
}

std::string shortDataWords(uint64_t linesHeld, uint64_t height, uint64_t missingBytes) {
    return "short: the image data ends after " + std::to_string(linesHeld) + " of " +
           plural(height, "scan line", "scan lines") + ", " + plural(missingBytes, "decoded byte", "decoded bytes") +
           " missing";
}

std::string lostRunWords(int64_t line) {
    return "a run starts in the padding of scan line " + std::to_string(line + 1) +
           " and goes on into the next; this reader drops it whole, so every later line is shifted";
}

// Tries the sources in order: the version that carries its palette is left to the module, then the
// header table, then the trailer. A version-2 file of 8 bits with 256 colours skips the header
// table, which is too small for it, and can still get its trailer.
PaletteSource shownPaletteSource(const FileFacts& facts, int32_t colors) {
    const PcxHeader header = facts.header();
    if (header.version == pcxformat::kVersionWithPalette) {
        return PaletteSource::Module;
    }
    const uint8_t* table = facts.head + PcxHeader::kPaletteOffset;
    // An all-zero table is taken as never filled in; using it would show the whole picture in
    // black.
    const bool tableSet = std::any_of(table, table + 3 * kHeaderPaletteColors, [](uint8_t b) { return b != 0; });
    if (header.version == pcxformat::kVersionWithHeaderPalette && colors <= kHeaderPaletteColors && tableSet) {
        return PaletteSource::Header;
    }
    // The layout is checked as well as the marker, because in other layouts that position holds
    // ordinary data that may happen to equal the marker.
    if (classifyPcxLayout(header.bitsPerPlane, header.planes) == PcxLayout::Indexed8 &&
        facts.trailerMarker == kTrailerMarker) {
        return PaletteSource::Trailer;
    }
    return PaletteSource::Module;
}

}  // namespace hostkit
