#ifndef TARNPCX_TOOL_DCX_DIRECTORY_H
#define TARNPCX_TOOL_DCX_DIRECTORY_H

// The DCX container's page directory over the tool's input, and written.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DcxContainer.h"

namespace tarnpcx {

class InputFile;

using hostkit::DcxDirectory;
using hostkit::DcxPage;
using hostkit::kDcxDirectoryBytes;
using hostkit::kDcxMagic;
using hostkit::kDcxMagicBytes;
using hostkit::kDcxMostPages;
using hostkit::parseDcxDirectory;
using hostkit::startsLikeDcx;

DcxDirectory readDcxDirectory(const InputFile& input);

// The directory of kDcxDirectoryBytes for pages of these sizes, laid out
// one after another behind it; empty when more than kDcxMostPages or past
// 32-bit offsets.
std::vector<uint8_t> writeDcxDirectory(const std::vector<int64_t>& pageSizes);

}  // namespace tarnpcx

#endif
