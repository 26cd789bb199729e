#ifndef TARNPCX_TOOL_RUN_LENGTH_WALK_H
#define TARNPCX_TOOL_RUN_LENGTH_WALK_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "input/InputFile.h"
#include "PcxHeader.h"
#include "PcxRunLength.h"
#include "ScanLineWalk.h"

// Counting and surveying a file's run-length data over the tool's input,
// with the walks every host shares.
namespace tarnpcx {

using hostkit::ImageDataRange;
using hostkit::imageDataRange;
using hostkit::RunLengthWalk;
using hostkit::scanLineBytes;
using hostkit::ScanLineWalk;

struct ScanLineCount {
    std::string readError;    // set when the file could not be read
    int64_t wholeLines = 0;   // scan lines the data completes, at most the wanted number
    int64_t firstLostRun = -1;  // see ScanLineWalk; -1 when no run is lost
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
    int64_t firstLostRun = -1;     // the first scan line whose padding loses a run (see ScanLineWalk)
    uint64_t nonZeroPadding = 0;   // decoded bytes past a plane's `usedBytes` that are not 0
};

ImageDataSurvey surveyImageData(const InputFile& input, int64_t offset, const PcxHeader& header, int64_t fileSize,
                                int64_t height, int64_t usedBytes);

}  // namespace tarnpcx

#endif
