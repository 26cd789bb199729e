/*
 * Finds out, without the reader, why a file could not be used, and words it as one line.
 * gatherFileFacts() collects the size, the first bytes and the possible palette marker, or an
 * error in readError; the explain functions work from those facts alone and never touch the file.
 * Each runs its tests in a fixed order and answers with the first that matches, ending in a
 * general sentence when none does.
 */
#include "HeaderDiagnosis.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace tarnpcx {

namespace {

constexpr uint8_t kManufacturer = 0x0A;
// One marker byte and 256 colours of three bytes: 1 + 256 * 3 = 769.
constexpr int32_t kTrailerBytes = 769;
constexpr uint8_t kTrailerMarker = 0x0C;
constexpr int64_t kLargestStreamFile = INT32_MAX;
constexpr uint8_t kUncompressed = 0;
constexpr uint8_t kRunLength = 1;
// A DCX file, which holds PCX pages, starts with 0x3ADE68B1 stored low byte first.
constexpr uint8_t kDcxMagic[] = {0xB1, 0x68, 0xDE, 0x3A};

std::string hexByte(uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

std::string plural(int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// On failure readError is set and the facts gathered so far are returned. The kind of file is
// checked before fopen, because opening a pipe can block until a writer appears.
FileFacts gatherFileFacts(const std::string& path) {
    FileFacts facts;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        facts.readError = std::strerror(errno);
        return facts;
    }
    if (S_ISDIR(info.st_mode)) {
        facts.readError = "is a folder";
        return facts;
    }
    if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode)) {
        // Reading it here would take bytes nobody could read again.
        facts.readError = "not a file but a pipe, socket or device, which cannot seek";
        return facts;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        facts.readError = std::strerror(errno);
        return facts;
    }
    facts.size = static_cast<int64_t>(info.st_size);
    const std::size_t got = std::fread(facts.head, 1, sizeof facts.head, file);
    // A short read alone is no error: a file smaller than the buffer gives fewer bytes, and `size`
    // lets the explain functions say so.
    if (got < sizeof facts.head && std::ferror(file) != 0) {
        facts.readError = std::strerror(errno);
    } else if (facts.size >= kTrailerBytes && facts.size <= kLargestStreamFile &&
               std::fseek(file, -kTrailerBytes, SEEK_END) == 0) {
        // Reads the byte where a palette would begin; in a file of 1000 bytes that is offset 231.
        // Smaller files have no such byte, and files above the stream limit are not probed.
        facts.trailerMarker = std::fgetc(file);
    }
    std::fclose(file);
    return facts;
}

// Gives texts such as "8 bits x 1 plane" or "1 bit x 4 planes".
std::string describeLayout(int32_t bitsPerPlane, int32_t planes) {
    return plural(bitsPerPlane, "bit", "bits") + " x " + plural(planes, "plane", "planes");
}

std::string explainUnrecognised(const FileFacts& facts) {
    const PcxHeader h = facts.header();
    // Comes first because the tests below look at up to four leading bytes, which a shorter file
    // does not have.
    if (facts.size < 4) {
        return "not a PCX file (" + plural(facts.size, "byte", "bytes") + " long)";
    }
    // Must precede the first-byte test, which a DCX file also fails, with a less helpful message.
    if (std::memcmp(facts.head, kDcxMagic, sizeof kDcxMagic) == 0) {
        return "not a PCX file: a DCX container, which holds PCX pages";
    }
    if (h.manufacturer != kManufacturer) {
        return "not a PCX file (first byte " + hexByte(h.manufacturer) + ", a PCX file starts with 0x0A)";
    }
    if (h.encoding == kUncompressed) {
        return "unsupported encoding: the file is uncompressed (encoding 0); this reader takes only run-length "
               "encoded files (encoding 1)";
    }
    if (h.encoding != kRunLength) {
        return "header invalid: encoding " + std::to_string(h.encoding) + " is neither 0 (uncompressed) nor 1 "
               "(run-length)";
    }
    if (h.version != 0 && h.version != 2 && h.version != 3 && h.version != 5) {
        return "header invalid: version " + std::to_string(h.version) + " is not one of 0, 2, 3 and 5";
    }
    return "not a PCX file (the reader does not recognise it)";
}

// Words the refusal of a file whose size, dimensions, layout or palette is at fault. It does not
// look at the manufacturer, encoding or version, which explainUnrecognised() covers.
std::string explainRefused(const FileFacts& facts) {
    const PcxHeader h = facts.header();
    if (facts.size > kLargestStreamFile) {
        return "file too large: " + std::to_string(facts.size) + " bytes, the reader takes at most 2 GiB";
    }
    // Below this size some header fields were never in the file, so none may be judged before this
    // test.
    if (facts.size < PcxHeader::kSize) {
        return "header invalid: the file ends after " + plural(facts.size, "byte", "bytes") +
               ", inside the 128-byte header";
    }
    // Both edges belong to the image, so equal values are fine and mean a width of one pixel.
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
        // 128 + 769 = 897 bytes, before any image data. Passing this test also means the file was
        // long enough for the marker to be looked for.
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
