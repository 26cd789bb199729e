// Reading and checking a DCX container's page directory.

#include "DcxContainer.h"

#include <map>

namespace hostkit {

namespace {

constexpr const uint8_t (&kMagic)[kDcxMagicBytes] = kDcxMagic;
// The magic number and 1023 offsets with the 0 that ends them.
constexpr std::size_t kLargestDirectory = kDcxDirectoryBytes;

// Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 as a plain
// int would reach the sign bit. Bytes 04 10 00 00 give 4100.
uint32_t littleEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

std::string pageName(std::size_t index) { return "page " + std::to_string(index + 1); }

}  // namespace

bool startsLikeDcx(const uint8_t* bytes, std::size_t count) {
    if (count < kDcxMagicBytes) {
        return false;
    }
    for (std::size_t i = 0; i < kDcxMagicBytes; ++i) {
        if (bytes[i] != kMagic[i]) {
            return false;
        }
    }
    return true;
}

// Stops at the first fault, so a result holds either an error and no pages, or at least one page
// and an empty error.
DcxDirectory parseDcxDirectory(const uint8_t* head, std::size_t count, int64_t fileSize) {
    DcxDirectory directory;
    std::vector<int64_t> offsets;
    bool ended = false;
    // Both bounds are needed: count keeps reads inside head, and the directory limit of 4100 bytes
    // allows at most 1024 entries, the last at byte 4096.
    for (std::size_t at = kDcxMagicBytes; at + 4 <= count && at + 4 <= kLargestDirectory; at += 4) {
        const uint32_t offset = littleEndian32(head + at);
        if (offset == 0) {
            ended = true;
            break;
        }
        offsets.push_back(offset);
    }
    if (!ended) {
        // 1024 entries without a 0 mean the full directory was read; fewer mean head ran out
        // first.
        directory.error = offsets.size() > static_cast<std::size_t>(kDcxMostPages)
                              ? "DCX page directory invalid: no 0 ends it within 1023 pages"
                              : "DCX page directory invalid: the file ends inside it";
        return directory;
    }
    if (offsets.empty()) {
        directory.error = "DCX container holds no pages";
        return directory;
    }
    // Pages start after the directory, as far as its ending 0.
    const int64_t directoryEnd = static_cast<int64_t>(kDcxMagicBytes + 4 * (offsets.size() + 1));
    std::map<int64_t, std::size_t> pageAt;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const int64_t offset = offsets[i];
        const std::string where = pageName(i) + " at offset " + std::to_string(offset);
        // emplace leaves an existing entry alone, so on a repeat `earlier` is the page that first
        // used the offset.
        const auto [earlier, fresh] = pageAt.emplace(offset, i);
        if (!fresh) {
            directory.error = "DCX page directory invalid: " + where + " repeats " + pageName(earlier->second);
        } else if (offset >= fileSize) {
            directory.error = "DCX page directory invalid: " + where + " lies outside the file (" +
                              std::to_string(fileSize) + " bytes)";
        } else if (offset < directoryEnd) {
            // With two pages the directory ends at 4 + 4 * 3 = 16, so offset 12 is refused and 16
            // accepted.
            directory.error = "DCX page directory invalid: " + where + " lies inside the page directory";
        } else if (i > 0 && offset < offsets[i - 1]) {
            // Repeats are already refused, so offsets that pass rise strictly and every length
            // below is above zero.
            directory.error = "DCX page directory invalid: " + where + " overlaps " + pageName(i - 1) +
                              " (at offset " + std::to_string(offsets[i - 1]) + ")";
        }
        if (!directory.error.empty()) {
            directory.pages.clear();
            return directory;
        }
        directory.pages.push_back({offset, 0});
    }
    // Lengths wait until all offsets are checked: offsets 4100 and 5000 in a 6000-byte file give
    // 900 and 1000.
    for (std::size_t i = 0; i < directory.pages.size(); ++i) {
        const int64_t end = i + 1 < directory.pages.size() ? directory.pages[i + 1].offset : fileSize;
        directory.pages[i].length = end - directory.pages[i].offset;
    }
    return directory;
}

}  // namespace hostkit
