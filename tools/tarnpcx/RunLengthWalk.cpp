/*
 * Measures how much image a PCX file's run-length data decodes to, without storing any pixels. Two
 * walks share the same data range, the same piece size and a RunLengthWalk that carries state
 * between pieces. countScanLines answers how many whole lines are there, while surveyImageData
 * looks at each run as well, for runs that cross lines and for padding that is not zero. Both stop
 * reading once the image is complete.
 */
#include "RunLengthWalk.h"

#include <algorithm>
#include <memory>

#include "codec/LiteralSpan.h"
#include "codec/PcxRunLength.h"

namespace tarnpcx {

namespace {

constexpr int64_t kPaletteTrailerBytes = 769;  // 0x0C and 256 colours
constexpr std::size_t kPieceBytes = 64 * 1024;

}  // namespace

void RunLengthWalk::feed(const uint8_t* data, std::size_t count) noexcept {
    std::size_t i = 0;
    // The previous piece ended on a marker, so this piece's first byte is its value and must not
    // be taken for a marker itself. An empty piece leaves the run waiting.
    if (runPending_ && count > 0) {
        decoded_ += pendingRun_;
        runPending_ = false;
        i = 1;
    }
    uint64_t decoded = decoded_;
    while (i < count) {
        // Literals decode to themselves: a stretch of them counts at once.
        const std::size_t literals = literalSpan(data + i, count - i);
        decoded += literals;
        i += literals;
        if (i == count) {
            break;
        }
        const uint8_t byte = data[i];
        if (i + 1 < count) {
            // A marker and its value take two bytes: C5 07 adds 5 to the count, whatever the value
            // is.
            decoded += byte & pcxrle::kRunLengthMask;
            i += 2;
        } else {
            // The run is not counted until its value byte arrives, so a marker that ends the data
            // adds nothing.
            pendingRun_ = byte & pcxrle::kRunLengthMask;
            runPending_ = true;
            ++i;
        }
    }
    decoded_ = decoded;
}

ImageDataRange imageDataRange(const PcxHeader& header, int64_t fileSize) noexcept {
    ImageDataRange range;
    int64_t end = fileSize;
    if (classifyPcxLayout(header.bitsPerPlane, header.planes) == PcxLayout::Indexed8) {
        end -= kPaletteTrailerBytes;
    }
    // A 1000-byte file with a 128-byte header leaves 872 bytes of data, or 103 for an 8-bit image
    // once the 769-byte trailer is taken off. A file too short for these parts gives 0, never a
    // negative length.
    range.length = end > range.offset ? end - range.offset : 0;
    return range;
}

int64_t scanLineBytes(const PcxHeader& header) noexcept {
    return static_cast<int64_t>(header.planes) * header.bytesPerLine;
}

ScanLineCount countScanLines(const InputFile& input, int64_t offset, const PcxHeader& header, int64_t fileSize,
                             int64_t wantedLines) {
    ScanLineCount count;
    const int64_t lineBytes = scanLineBytes(header);
    if (lineBytes <= 0 || wantedLines <= 0) {
        count.wholeLines = wantedLines < 0 ? 0 : wantedLines;
        return count;
    }
    const uint64_t wantedBytes = static_cast<uint64_t>(wantedLines) * static_cast<uint64_t>(lineBytes);
    const ImageDataRange range = imageDataRange(header, fileSize);
    const std::unique_ptr<uint8_t[]> piece(new uint8_t[kPieceBytes]);
    RunLengthWalk walk;
    int64_t left = range.length;
    while (left > 0 && walk.decodedBytes() < wantedBytes) {
        // The comparison is made in 64 bits, so a large remainder is not cut down by the cast to
        // size_t.
        const std::size_t want = left < static_cast<int64_t>(kPieceBytes) ? static_cast<std::size_t>(left) : kPieceBytes;
        const std::size_t got =
            input.readAt(offset + range.offset + (range.length - left), piece.get(), want, &count.readError);
        if (!count.readError.empty()) {
            // On a read error wholeLines stays 0, so callers have to look at readError first.
            return count;
        }
        walk.feed(piece.get(), got);
        left -= static_cast<int64_t>(got);
        if (got < want) {
            break;  // the file shrank since it was opened: what was read is all there is
        }
    }
    // A partial line is dropped: 950 bytes at 300 a line make 3 lines. The last piece may decode
    // past the wanted lines, so the result is capped below.
    const uint64_t lines = walk.decodedBytes() / static_cast<uint64_t>(lineBytes);
    count.wholeLines = lines < static_cast<uint64_t>(wantedLines) ? static_cast<int64_t>(lines) : wantedLines;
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
    const std::unique_ptr<uint8_t[]> piece(new uint8_t[kPieceBytes]);
    RunLengthWalk walk;
    int64_t done = 0;  // data bytes walked before this piece
    // An image that needs no bytes is complete at once. This also keeps the divisions below from
    // dividing by zero, because a non-zero need implies non-zero line and plane sizes.
    bool complete = survey.neededBytes == 0;
    while (done < survey.range.length && !complete) {
        const int64_t left = survey.range.length - done;
        const std::size_t want = left < static_cast<int64_t>(kPieceBytes) ? static_cast<std::size_t>(left) : kPieceBytes;
        const std::size_t got = input.readAt(offset + survey.range.offset + done, piece.get(), want);
        walk.feed(piece.get(), got, [&](uint64_t at, uint32_t length, uint8_t value, std::size_t end) {
            if (complete || length == 0) {
                return;
            }
            const uint64_t last = std::min<uint64_t>(at + length, survey.neededBytes) - 1;
            if (at / lineBytes != last / lineBytes) {
                ++survey.runsAcrossLines;
            }
            for (uint64_t p = at; value != 0 && p <= last; ++p) {
                // Reduces the position to its place within one plane's line. With 300-byte lines,
                // 100-byte planes and 49 used bytes, position 250 falls on byte 50 of its plane,
                // which is padding.
                survey.nonZeroPadding += (p % lineBytes) % planeBytes >= used ? 1 : 0;
            }
            if (at + length >= survey.neededBytes) {
                complete = true;
                // `done` still marks the start of this piece here, so adding `end` gives a
                // position in the whole data. It must advance only after the feed.
                survey.bytesForImage = done + static_cast<int64_t>(end);
            }
        });
        done += static_cast<int64_t>(got);
        if (got < want) {
            break;
        }
    }
    survey.decodedBytes = std::min(walk.decodedBytes(), survey.neededBytes);
    // The data ran out before the image was full, so all of the bytes walked count towards it.
    if (!complete) {
        survey.bytesForImage = done;
    }
    return survey;
}

}  // namespace tarnpcx
