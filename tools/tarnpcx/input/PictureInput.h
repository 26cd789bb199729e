#ifndef TARNPCX_TOOL_PICTURE_INPUT_H
#define TARNPCX_TOOL_PICTURE_INPUT_H

// What the PNG and netpbm readers share: the stream adapter both libraries
// read through, and each reader's opening, for PictureReader::open.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "input/InputFile.h"
#include "input/PictureReader.h"

namespace tarnpcx {

inline constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Reads an input from its start, in pieces, as both libraries take it.
class SequentialInput {
public:
    explicit SequentialInput(const InputFile& input) : input_(input) {}

    // Exactly `count` bytes, or false at the end or on an error.
    bool read(uint8_t* out, std::size_t count) {
        while (count > 0) {
            if (at_ == end_) {
                if (!fill()) return false;
            }
            const std::size_t take = std::min(count, end_ - at_);
            std::memcpy(out, buffer_.data() + at_, take);
            at_ += take;
            out += take;
            count -= take;
        }
        return true;
    }
    // As many as there are, up to `count`.
    std::size_t readSome(uint8_t* out, std::size_t count) {
        if (at_ == end_ && !fill()) return 0;
        const std::size_t take = std::min(count, end_ - at_);
        std::memcpy(out, buffer_.data() + at_, take);
        at_ += take;
        return take;
    }
    void seek(int64_t position) {
        position_ = position;
        at_ = end_ = 0;
    }
    // Where the next byte comes from.
    int64_t position() const { return position_ - static_cast<int64_t>(end_ - at_); }
    const std::string& error() const { return error_; }

private:
    bool fill() {
        buffer_.resize(kPiece);
        end_ = input_.readAt(position_, buffer_.data(), kPiece, &error_);
        at_ = 0;
        position_ += static_cast<int64_t>(end_);
        return end_ > 0;
    }

    static constexpr std::size_t kPiece = 1 << 16;
    const InputFile& input_;
    std::vector<uint8_t> buffer_;
    std::size_t at_ = 0, end_ = 0;
    int64_t position_ = 0;
    std::string error_;
};

// Each reader's opening: null with `error` set when the picture cannot be read.
std::unique_ptr<PictureReader> openPngPicture(const InputFile& input, std::string& error);
std::unique_ptr<PictureReader> openNetpbmPicture(const InputFile& input, std::string& error);

// What both openings do with their reader: begin it, or say why not.
template <typename Reader>
std::unique_ptr<PictureReader> begunReader(const InputFile& input, std::string& error) {
    auto reader = std::make_unique<Reader>(input);
    if (reader->begin()) return reader;
    error = reader->error();
    return nullptr;
}

}  // namespace tarnpcx

#endif
