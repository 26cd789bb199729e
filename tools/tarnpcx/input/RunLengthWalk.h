#ifndef TARNPCX_TOOL_RUN_LENGTH_WALK_H
#define TARNPCX_TOOL_RUN_LENGTH_WALK_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "input/InputFile.h"
#include "PcxHeader.h"
#include "PcxRunLength.h"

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

    // The same walk, also calling onToken(at, length, value, end) for every
    // literal or run: it decodes to `length` bytes of `value` from decoded
    // byte `at`, and its last byte is data[end - 1]. For check, which looks
    // at where runs and padding fall.
    template <class OnToken>
    void feed(const uint8_t* data, std::size_t count, OnToken&& onToken) {
        std::size_t i = 0;
        if (runPending_ && count > 0) {
            onToken(decoded_, pendingRun_, data[0], std::size_t{1});
            decoded_ += pendingRun_;
            runPending_ = false;
            i = 1;
        }
        while (i < count) {
            const uint8_t byte = data[i];
            if (byte < pcxrle::kRunMarker) {
                onToken(decoded_, 1u, byte, i + 1);
                ++decoded_;
                ++i;
            } else if (i + 1 < count) {
                const uint32_t length = byte & pcxrle::kRunLengthMask;
                onToken(decoded_, length, data[i + 1], i + 2);
                decoded_ += length;
                i += 2;
            } else {
                pendingRun_ = byte & pcxrle::kRunLengthMask;
                runPending_ = true;
                ++i;
            }
        }
    }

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

// Walks the image data of the PCX file `fileSize` bytes long at `offset` in
// `input` in pieces of a fixed size, stopping as soon as `wantedLines` scan
// lines are complete. A header whose scan lines take no bytes counts every
// wanted line as complete. After each piece, `onPiece`, when given, learns
// the whole lines so far; answering false stops the walk there.
ScanLineCount countScanLines(const InputFile& input, int64_t offset, const PcxHeader& header, int64_t fileSize,
                             int64_t wantedLines, const std::function<bool(int64_t)>& onPiece = nullptr);

// What check learns from a walk over the whole image data.
struct ImageDataSurvey {
    ImageDataRange range;          // where the data lies in the file
    uint64_t neededBytes = 0;      // decoded bytes the header's scan lines take
    uint64_t decodedBytes = 0;     // decoded bytes the data holds
    int64_t bytesForImage = 0;     // data bytes that make the image, the rest is extra
    uint64_t runsAcrossLines = 0;  // runs that start in one scan line and end in a later one
    uint64_t nonZeroPadding = 0;   // decoded bytes past a plane's `usedBytes` that are not 0
};

ImageDataSurvey surveyImageData(const InputFile& input, int64_t offset, const PcxHeader& header, int64_t fileSize,
                                int64_t height, int64_t usedBytes);

}  // namespace tarnpcx

#endif
