#ifndef TARNPCX_TOOL_HEADER_DIAGNOSIS_H
#define TARNPCX_TOOL_HEADER_DIAGNOSIS_H

#include <cstdint>
#include <string>

#include "input/InputFile.h"
#include "PcxFileFacts.h"
#include "PcxHeader.h"

// The tool's look at a file's bytes (see hostkit/PcxFileFacts.h).
namespace tarnpcx {

using hostkit::describeLayout;
using hostkit::explainRefused;
using hostkit::explainUnrecognised;
using hostkit::FileFacts;
using hostkit::kLargestStreamFile;

// The facts of the `length` bytes from `offset` of an input that loaded.
FileFacts gatherFileFacts(const InputFile& input, int64_t offset, int64_t length);

// Whether a header's dots per inch describe a device, so that PNG keeps
// them as pHYs: both set, in the ratio of 1:1 or 2:1 (fax) within 5%. Many
// files hold their screen mode (320 x 200, 640 x 480) or image size there
// instead, which as pHYs would stretch the picture.
bool resolutionLooksReal(int32_t horizontal, int32_t vertical);

}  // namespace tarnpcx

#endif
