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

    // Where the walk stands between pieces, to hand it to another walk and back.
    struct State {
        uint64_t decoded = 0;
        uint32_t pendingRun = 0;
        bool runPending = false;
    };
    State state() const noexcept { return {decoded_, pendingRun_, runPending_}; }
    void resume(const State& state) noexcept {
        decoded_ = state.decoded;
        pendingRun_ = state.pendingRun;
        runPending_ = state.runPending;
    }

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

// Counts scan lines as the reader decodes them where its lines carry padding
// it drops (see pcxLineSplit): a run that starts in a line's padding is
// dropped whole, so when it goes on past the line's end, the bytes it has
// there are lost and every later line starts earlier in the data than one
// continuous stream would have it. Such data is found and the lines are
// counted the reader's way. Fed in pieces of any size, like RunLengthWalk.
//
// Until a run is lost, the reader's lines are those of one stream, so the
// data is walked fast as a stream and only stretches that reach into a
// line's padding are walked token by token.
class ScanLineWalk {
public:
    ScanLineWalk(int64_t rowBytes, int64_t skipBytes) noexcept
        : rowBytes_(rowBytes), skipBytes_(skipBytes), left_(rowBytes) {}

    void feed(const uint8_t* data, std::size_t count) noexcept;
    // Scan lines whose row and padding are both decoded.
    int64_t wholeLines() const noexcept { return lines_; }
    // The first scan line (from 0) whose padding lost a run into the next; -1 if none.
    int64_t firstLostRun() const noexcept { return firstLostRun_; }

private:
    void take(int64_t length) noexcept;
    void endRow() noexcept;
    void feedTokens(const uint8_t* data, std::size_t count) noexcept;
    // The token walk's place as a stream's decoded count, and back.
    RunLengthWalk::State streamState() const noexcept;
    void placeAt(const RunLengthWalk::State& state) noexcept;

    int64_t rowBytes_;
    int64_t skipBytes_;
    bool dropping_ = false;  // in the padding, else in the row
    int64_t left_;           // bytes of the row, or of the padding, still to come
    int64_t carry_ = 0;      // of a run that went past the row's end
    int64_t lines_ = 0;
    int64_t firstLostRun_ = -1;
    uint32_t pendingRun_ = 0;
    bool runPending_ = false;
    RunLengthWalk stream_;  // the fast walk, while no run is lost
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
