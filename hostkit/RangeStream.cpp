// A byte range of another stream presented as a whole file.

#include "RangeStream.h"
#include "StreamSeek.h"

#include <utility>

namespace hostkit {

// Negative bounds become 0. If the base cannot be placed at the range's start, placed_ stays false
// and reads give 0 until a later open or seek succeeds.
RangeStream::RangeStream(std::unique_ptr<TarnStream> base, int64_t offset, int64_t length)
    : base_(std::move(base)), offset_(offset < 0 ? 0 : offset), length_(length < 0 ? 0 : length) {
    placed_ = moveTo(0);
}

// With offset_ 1000, position 128 seeks the base to 1128. A position refused beforehand changes
// nothing, while a failed base seek clears placed_.
bool RangeStream::moveTo(int64_t position) {
    const int64_t target = offset_ + position;
    if (position < 0 || target > INT32_MAX) {
        return false;
    }
    if (base_->seek(static_cast<int32_t>(target), 0) != target) {
        placed_ = false;
        return false;
    }
    position_ = position;
    placed_ = true;
    return true;
}

// Opening the base puts it at its own first byte, so it must be moved to the range again.
int32_t RangeStream::open(int32_t mode) {
    if (base_->open(mode) == 0) {
        return 0;
    }
    return moveTo(0) ? 1 : 0;
}

int32_t RangeStream::read(void* buffer, int32_t count) {
    if (!placed_ || count <= 0 || position_ >= length_) {
        return 0;
    }
    // With length_ 500 and position_ 450, a request for 128 is cut to 50.
    const int64_t left = length_ - position_;
    const auto asked = static_cast<int32_t>(count < left ? count : left);
    const int32_t got = base_->read(buffer, asked);
    if (got < 0 || got > asked) {
        placed_ = false;  // the base misbehaved: where it stands is unknown
        return 0;
    }
    position_ += got;
    return got;
}

int32_t RangeStream::seek(int32_t offset, int32_t origin) {
    int64_t target = 0;
    if (!hostkit::seekTarget(position_, length_, offset, origin, target)) {
        return -1;
    }
    if (!moveTo(target)) {
        return -1;
    }
    return static_cast<int32_t>(target);
}

}  // namespace hostkit
