// Reading a DCX container's page directory from the input, and writing one.

#include "input/DcxDirectory.h"

#include <algorithm>

#include "input/InputFile.h"

namespace tarnpcx {

namespace {

constexpr std::size_t kLargestDirectory = kDcxDirectoryBytes;

}  // namespace

DcxDirectory readDcxDirectory(const InputFile& input) {
    std::vector<uint8_t> head(kLargestDirectory, 0);
    // A file shorter than the buffer gives a smaller got, so the parser is told how many bytes
    // really came from the input.
    const std::size_t got = input.readAt(0, head.data(), head.size());
    return parseDcxDirectory(head.data(), got, input.size());
}

std::vector<uint8_t> writeDcxDirectory(const std::vector<int64_t>& pageSizes) {
    if (pageSizes.size() > static_cast<std::size_t>(kDcxMostPages)) {
        return {};
    }
    // Entries past the last page stay zero.
    std::vector<uint8_t> directory(kDcxDirectoryBytes, 0);
    std::copy(kDcxMagic, kDcxMagic + kDcxMagicBytes, directory.begin());
    int64_t offset = static_cast<int64_t>(kDcxDirectoryBytes);
    for (std::size_t i = 0; i < pageSizes.size(); ++i) {
        // Only where a page starts must fit in 32 bits; the last page may end beyond that.
        if (offset > static_cast<int64_t>(UINT32_MAX)) {
            return {};
        }
        for (std::size_t b = 0; b < 4; ++b) {
            // Lowest byte first: an offset of 0x1234 is stored as 34 12 00 00.
            directory[kDcxMagicBytes + 4 * i + b] = static_cast<uint8_t>(static_cast<uint64_t>(offset) >> (8 * b));
        }
        offset += pageSizes[i];
    }
    return directory;
}

}  // namespace tarnpcx
