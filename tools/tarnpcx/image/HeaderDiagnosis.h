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

}  // namespace tarnpcx

#endif
