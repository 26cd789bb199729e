#ifndef TARNPCX_TOOL_HEADER_DIAGNOSIS_H
#define TARNPCX_TOOL_HEADER_DIAGNOSIS_H

#include <cstdint>
#include <string>

#include "input/InputFile.h"
#include "PcxHeader.h"

// The tool's own look at a file's bytes. The module answers only yes or
// no; this says why, in words, once the module has refused.
namespace tarnpcx {

struct FileFacts {
    std::string readError;  // set when the file cannot be read
    int64_t size = 0;
    uint8_t head[PcxHeader::kSize] = {};  // zero past the end of a short file
    int32_t trailerMarker = -1;           // the byte 769 from the end, when there is one

    PcxHeader header() const { return parsePcxHeader(head); }
};

// The facts of the `length` bytes from `offset` of an input that loaded.
FileFacts gatherFileFacts(const InputFile& input, int64_t offset, int64_t length);

// "1 bit x 1 plane", "8 bits x 3 planes".
std::string describeLayout(int32_t bitsPerPlane, int32_t planes);

// Whether a header's dots per inch describe a device, so that PNG keeps
// them as pHYs: both set, in the ratio of 1:1 or 2:1 (fax) within 5%. Many
// files hold their screen mode (320 x 200, 640 x 480) or image size there
// instead, which as pHYs would stretch the picture.
bool resolutionLooksReal(int32_t horizontal, int32_t vertical);

// Why the analyzer did not recognise the file as PCX.
std::string explainUnrecognised(const FileFacts& facts);

// Why the reader did not open a file the analyzer recognised.
std::string explainRefused(const FileFacts& facts);

}  // namespace tarnpcx

#endif
