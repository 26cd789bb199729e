#ifndef TARNPCX_TOOL_TRAILED_STREAM_H
#define TARNPCX_TOOL_TRAILED_STREAM_H

// A picture's stream followed by bytes of the tool's own, for a stand-in trailer.

#include <cstdint>
#include <memory>
#include <vector>

#include "TarnStream.h"
#include "input/InputFile.h"

namespace tarnpcx {

// A picture's stream of `length` bytes with bytes of the tool's own after
// its end: how a cut 8-bit file is offered to the reader with a stand-in
// for the 256-colour trailer it lost. Like the stream it wraps, it stands at
// its first byte before open, and it owns that stream.
class TrailedStream final : public TarnStream {
public:
    TrailedStream(StreamPointer base, int64_t length, std::vector<uint8_t> tail);
    TARN_DELETING_SLOT(TrailedStream)

    int32_t open(int32_t mode) override;
    int32_t read(void* buffer, int32_t count) override;
    int32_t seek(int32_t offset, int32_t origin) override;
    void close() override { base_->close(); }

private:
    StreamPointer base_;
    int64_t length_;
    std::vector<uint8_t> tail_;
    int64_t position_ = 0;
    bool placed_ = true;  // the base stands at position_ (when it is inside the base's bytes)
};

}  // namespace tarnpcx

#endif
