#ifndef TARNPCX_TOOL_RUN_LENGTH_WALK_H
#define TARNPCX_TOOL_RUN_LENGTH_WALK_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "PcxHeader.h"

// How much image a PCX file's run-length data really holds. The reader
// module keeps delivering rows past the end of the data, so the tool counts
// the bytes the data decodes to, without making pixels, to tell a whole
// file from a damaged one.
namespace tarnpcx {

// Counts decoded bytes over data given in pieces of any size; a run whose
// marker ends one piece takes its value byte from the next.
class RunLengthWalk {
public:
    void feed(const uint8_t* data, std::size_t count) noexcept;
    uint64_t decodedBytes() const noexcept { return decoded_; }

private:
    uint64_t decoded_ = 0;
    uint32_t pendingRun_ = 0;  // the length of a marker still waiting for its value byte
    bool runPending_ = false;
};

// Where the run-length data lies: after the header, and for 8-bit images
// before the 256-colour palette that ends the file.
struct ImageDataRange {
    int64_t offset = PcxHeader::kSize;
    int64_t length = 0;
};
ImageDataRange imageDataRange(const PcxHeader& header, int64_t fileSize) noexcept;

// Decoded bytes one scan line takes: bytes per line for every plane.
int64_t scanLineBytes(const PcxHeader& header) noexcept;

struct ScanLineCount {
    std::string readError;    // set when the file could not be read
    int64_t wholeLines = 0;   // scan lines the data completes, at most the wanted number
};

// Walks the image data of the file at `path` in pieces of a fixed size,
// stopping as soon as `wantedLines` scan lines are complete. A header whose
// scan lines take no bytes counts every wanted line as complete.
ScanLineCount countScanLines(const std::string& path, const PcxHeader& header, int64_t fileSize,
                             int64_t wantedLines);

}  // namespace tarnpcx

#endif
