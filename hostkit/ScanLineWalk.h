#ifndef TARNPCX_HOSTKIT_SCAN_LINE_WALK_H
#define TARNPCX_HOSTKIT_SCAN_LINE_WALK_H

#include <cstddef>
#include <cstdint>

#include "PcxHeader.h"
#include "PcxRunLength.h"

// How much image a PCX file's run-length data really holds. The reader
// module keeps delivering rows past the end of the data, so hosts count
// the bytes the data decodes to, without making pixels, to tell a whole
// file from a damaged one.
namespace hostkit {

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

}  // namespace hostkit

#endif
