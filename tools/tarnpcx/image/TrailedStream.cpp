// A stream with bytes of the tool's own after a picture's end.

#include "image/TrailedStream.h"

#include <cstring>
#include <utility>

#include "StreamSeek.h"

namespace tarnpcx {

// Presents a picture's stream and a block of extra bytes as one continuous stream. position_
// counts across both parts, with the tail starting at length_; a negative length is taken as 0.
// Seeking only moves position_ and clears placed_, and the base is moved by the next read that
// needs its bytes.
TrailedStream::TrailedStream(StreamPointer base, int64_t length, std::vector<uint8_t> tail)
    : base_(std::move(base)), length_(length < 0 ? 0 : length), tail_(std::move(tail)) {}

int32_t TrailedStream::open(int32_t mode) {
    if (base_->open(mode) == 0) {
        return 0;
    }
    position_ = 0;
    placed_ = true;
    return 1;
}

// One call can cross the join: with 1000 base bytes, a read of 100 at position 990 takes 10 from
// the base and 90 from the tail. If the base cannot be placed, it returns 0 and placed_ stays
// false, so the next read seeks again.
int32_t TrailedStream::read(void* buffer, int32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    if (count <= 0) {
        return 0;
    }
    if (position_ < length_) {
        if (!placed_) {
            if (base_->seek(static_cast<int32_t>(position_), 0) != position_) {
                return 0;
            }
            placed_ = true;
        }
        const int64_t left = length_ - position_;
        const auto asked = static_cast<int32_t>(count < left ? count : left);
        const int32_t got = base_->read(out, asked);
        if (got < 0 || got > asked) {
            placed_ = false;  // the base misbehaved: where it stands is unknown
            return 0;
        }
        position_ += got;
        done = got;
        if (got < asked) {
            return done;  // the base ended early: what follows is not the tail's
        }
    }
    const auto total = length_ + static_cast<int64_t>(tail_.size());
    if (done < count && position_ >= length_ && position_ < total) {
        const auto from = static_cast<std::size_t>(position_ - length_);
        const auto left = static_cast<int64_t>(tail_.size() - from);
        const auto take = static_cast<int32_t>(count - done < left ? count - done : left);
        std::memcpy(out + done, tail_.data() + from, static_cast<std::size_t>(take));
        position_ += take;
        done += take;
    }
    return done;
}

int32_t TrailedStream::seek(int32_t offset, int32_t origin) {
    const auto total = length_ + static_cast<int64_t>(tail_.size());
    // A target equal to the total is allowed, and reads there return 0. The INT32_MAX limit keeps
    // the returned position representable.
    int64_t target = 0;
    if (!hostkit::seekTarget(position_, total, offset, origin, target) || target < 0 || target > total ||
        target > INT32_MAX) {
        return -1;
    }
    position_ = target;
    placed_ = false;  // the base moves on the next read that needs it
    return static_cast<int32_t>(target);
}

}  // namespace tarnpcx
