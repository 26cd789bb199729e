#ifndef TARNPCX_HOSTKIT_RANGE_STREAM_H
#define TARNPCX_HOSTKIT_RANGE_STREAM_H

// A byte range of another stream as a whole file: a DCX page.

#include <cstdint>
#include <memory>

#include "TarnStream.h"

namespace hostkit {

// Presents `length` bytes of another stream, from `offset` on, as a whole
// file: positions count from the range's first byte, the range's end is the
// end of the data, and nothing outside it can be read. Like the streams it
// wraps, it can be read from its first byte before open, as identify
// expects. It owns the stream under it.
class RangeStream : public TarnStream {
public:
    RangeStream(std::unique_ptr<TarnStream> base, int64_t offset, int64_t length);

    int32_t open(int32_t mode) override;
    int32_t query() override { return base_->query(); }
    int32_t read(void* buffer, int32_t count) override;
    int32_t seek(int32_t offset, int32_t origin) override;
    void notify() override { base_->notify(); }
    void close() override { base_->close(); }

private:
    bool moveTo(int64_t position);

    std::unique_ptr<TarnStream> base_;
    int64_t offset_;
    int64_t length_;
    int64_t position_ = 0;
    bool placed_ = false;  // the base stands where position_ says
};

}  // namespace hostkit

#endif
