// The facts of a file, or of a DCX page, read from the tool's input.

#include "image/HeaderDiagnosis.h"

#include "PcxFormat.h"

namespace tarnpcx {

namespace {

using pcxformat::kTrailerBytes;

}  // namespace

// Collects the facts that diagnosis works from: the size, the head bytes (fewer than a header's
// worth when the range is shorter) and the trailer marker. The marker is read only when the size
// can hold a trailer and is within kLargestStreamFile.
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

bool resolutionLooksReal(int32_t horizontal, int32_t vertical) {
    if (horizontal <= 0 || vertical <= 0) {
        return false;
    }
    // Larger over smaller, so 204 x 98 and 98 x 204 both give about 2.08 and pass.
    const double ratio = horizontal > vertical ? double(horizontal) / vertical : double(vertical) / horizontal;
    return ratio <= 1.05 || (ratio >= 1.9 && ratio <= 2.1);
}

}  // namespace tarnpcx
