#ifndef TARNPCX_HOSTKIT_DCX_CONTAINER_H
#define TARNPCX_HOSTKIT_DCX_CONTAINER_H

// The DCX container's page directory, as every host of ours reads it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostkit {

// A DCX container: the magic number B1 68 DE 3A, then up to 1023 offsets
// of PCX pages (32-bit little-endian) ending with 0. A page runs from its
// offset to the next page's offset, the last one to the end of the file.
constexpr std::size_t kDcxMagicBytes = 4;
constexpr uint8_t kDcxMagic[kDcxMagicBytes] = {0xB1, 0x68, 0xDE, 0x3A};
constexpr int32_t kDcxMostPages = 1023;
// The directory as written: the magic and room for every offset and the 0
// that ends them, so that the first page starts at the same place in every file.
constexpr std::size_t kDcxDirectoryBytes = kDcxMagicBytes + 4 * (kDcxMostPages + 1);

bool startsLikeDcx(const uint8_t* bytes, std::size_t count);

struct DcxPage {
    int64_t offset = 0;
    int64_t length = 0;
};

struct DcxDirectory {
    std::vector<DcxPage> pages;
    std::string error;  // set when the directory cannot be used; names the page
};

// The directory of a DCX container `fileSize` bytes long, from its first
// bytes (`head`, as many as the file has up to the directory's largest).
DcxDirectory parseDcxDirectory(const uint8_t* head, std::size_t count, int64_t fileSize);

}  // namespace hostkit

#endif
