// Counting a picture's scan lines and surveying its data over an input,
// in pieces of a fixed size, with the walks of hostkit/.

#include "input/RunLengthWalk.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "PcxFormat.h"
#include "PcxRunLength.h"

namespace tarnpcx {

namespace {

// Walks a picture's run-length data in pieces of this size, so that memory does not grow with the
// picture. Both functions take the data's range from the header and the file size, then feed the
// pieces in file order to a walk that lives across them, since its totals build up from one piece
// to the next. countScanLines finds how many lines the data fills, and surveyImageData how many
// bytes the image takes and how its runs meet line ends and padding.
constexpr std::size_t kPieceBytes = 64 * 1024;

}  // namespace

ScanLineCount countScanLines(const InputFile& input, int64_t offset, const PcxHeader& header, int64_t fileSize,
                             int64_t wantedLines, const std::function<bool(int64_t)>& onPiece) {
    ScanLineCount count;
    const int64_t lineBytes = scanLineBytes(header);
    // Lines of no bytes need no data, so the wanted number counts as whole. Leaving here also
    // keeps the division by lineBytes below from meeting zero.
    if (lineBytes <= 0 || wantedLines <= 0) {
        count.wholeLines = wantedLines < 0 ? 0 : wantedLines;
        return count;
    }
    const uint64_t wantedBytes = static_cast<uint64_t>(wantedLines) * static_cast<uint64_t>(lineBytes);
    const ImageDataRange range = imageDataRange(header, fileSize);
    const std::unique_ptr<uint8_t[]> piece(new uint8_t[kPieceBytes]);
    // Where the reader drops padding, a line at a time and its way; else the
    // data is one stream, counted fast.
    const PcxLineSplit split =
        pcxLineSplit(header.xMax - header.xMin + 1, header.bitsPerPlane, header.planes, header.bytesPerLine);
    std::unique_ptr<ScanLineWalk> lineWalk;
    if (split.skipBytes > 0 && split.rowBytes > 0) {
        lineWalk = std::make_unique<ScanLineWalk>(split.rowBytes, split.skipBytes);
    }
    RunLengthWalk walk;
    const auto linesSoFar = [&]() -> int64_t {
        // Division drops an unfinished line: 250 decoded bytes at 100 a line make 2.
        return lineWalk != nullptr ? lineWalk->wholeLines()
                                   : static_cast<int64_t>(walk.decodedBytes() / static_cast<uint64_t>(lineBytes));
    };
    int64_t left = range.length;
    while (left > 0 && (lineWalk != nullptr ? lineWalk->wholeLines() < wantedLines : walk.decodedBytes() < wantedBytes)) {
        const std::size_t want = left < static_cast<int64_t>(kPieceBytes) ? static_cast<std::size_t>(left) : kPieceBytes;
        const std::size_t got =
            input.readAt(offset + range.offset + (range.length - left), piece.get(), want, &count.readError);
        // A failed read returns before wholeLines is set, so a caller must look at readError
        // first.
        if (!count.readError.empty()) {
            return count;
        }
        if (lineWalk != nullptr) {
            lineWalk->feed(piece.get(), got);
        } else {
            walk.feed(piece.get(), got);
        }
        left -= static_cast<int64_t>(got);
        if (got < want) {
            break;  // the file shrank since it was opened: what was read is all there is
        }
        // The callback can stop the count by returning false. The number is capped because a piece
        // may decode past the last wanted line.
        if (onPiece && !onPiece(std::min(linesSoFar(), wantedLines))) {
            break;
        }
    }
    count.wholeLines = std::min(linesSoFar(), wantedLines);
    // A lost run after the wanted lines does not touch the picture and is not reported.
    if (lineWalk != nullptr && lineWalk->firstLostRun() >= 0 && lineWalk->firstLostRun() < wantedLines) {
        count.firstLostRun = lineWalk->firstLostRun();
    }
    return count;
}

ImageDataSurvey surveyImageData(const InputFile& input, int64_t offset, const PcxHeader& header, int64_t fileSize,
                                int64_t height, int64_t usedBytes) {
    ImageDataSurvey survey;
    survey.range = imageDataRange(header, fileSize);
    const auto lineBytes = static_cast<uint64_t>(scanLineBytes(header) > 0 ? scanLineBytes(header) : 0);
    const auto planeBytes = static_cast<uint64_t>(header.bytesPerLine > 0 ? header.bytesPerLine : 0);
    const auto used = static_cast<uint64_t>(usedBytes > 0 ? usedBytes : 0);
    survey.neededBytes = lineBytes * static_cast<uint64_t>(height > 0 ? height : 0);
    // Where the reader starts to drop a line's padding (see ScanLineWalk).
    const PcxLineSplit split =
        pcxLineSplit(header.xMax - header.xMin + 1, header.bitsPerPlane, header.planes, header.bytesPerLine);
    const auto keptBytes = static_cast<uint64_t>(split.skipBytes > 0 && split.rowBytes > 0 ? split.rowBytes : 0);
    const std::unique_ptr<uint8_t[]> piece(new uint8_t[kPieceBytes]);
    RunLengthWalk walk;
    int64_t done = 0;  // data bytes walked before this piece
    // With nothing needed the loop is skipped, so the callback never divides by a lineBytes of 0.
    bool complete = survey.neededBytes == 0;
    while (done < survey.range.length && !complete) {
        const int64_t left = survey.range.length - done;
        const std::size_t want = left < static_cast<int64_t>(kPieceBytes) ? static_cast<std::size_t>(left) : kPieceBytes;
        const std::size_t got = input.readAt(offset + survey.range.offset + done, piece.get(), want);
        // The callback gets a run's place in the decoded data, its length and value, and where it
        // ends within this piece.
        walk.feed(piece.get(), got, [&](uint64_t at, uint32_t length, uint8_t value, std::size_t end) {
            if (complete || length == 0) {
                return;
            }
            const uint64_t last = std::min<uint64_t>(at + length, survey.neededBytes) - 1;
            if (at / lineBytes != last / lineBytes) {
                if (keptBytes > 0 && at % lineBytes >= keptBytes) {
                    // From the padding: the reader drops it whole.
                    if (survey.firstLostRun < 0) {
                        survey.firstLostRun = static_cast<int64_t>(at / lineBytes);
                    }
                } else {
                    ++survey.runsAcrossLines;
                }
            }
            for (uint64_t p = at; value != 0 && p <= last; ++p) {
                // Counts bytes past the used part of each plane's line: with 50 bytes a plane and
                // 48 used, offsets 48 and 49 are padding.
                survey.nonZeroPadding += (p % lineBytes) % planeBytes >= used ? 1 : 0;
            }
            if (at + length >= survey.neededBytes) {
                complete = true;
                // `done` still excludes the current piece, so adding the run's end in it gives the
                // image's length in encoded bytes.
                survey.bytesForImage = done + static_cast<int64_t>(end);
            }
        });
        done += static_cast<int64_t>(got);
        if (got < want) {
            break;
        }
    }
    // The walk goes on to the end of its piece after the image is complete, so its total may
    // exceed what is needed.
    survey.decodedBytes = std::min(walk.decodedBytes(), survey.neededBytes);
    if (!complete) {
        // The data ended before the image did, so every byte walked belongs to it.
        survey.bytesForImage = done;
    }
    return survey;
}

}  // namespace tarnpcx
