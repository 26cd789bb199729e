// The bytes of one input: a file read where it lies, a pipe looked at
// first and kept in memory or a temporary file, never in full in memory.

#include "input/InputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "input/DcxDirectory.h"
#include "input/PictureReader.h"
#include "PcxFormat.h"
#include "platform/Files.h"
#include "platform/Terminal.h"
#include "StreamSeek.h"

namespace tarnpcx {

namespace {

std::string tooLarge() {
    return "input too large: more than " + std::to_string(kLargestReadableInput) +
           " bytes, the reader takes at most 2 GiB";
}

using platform::readSome;
using platform::unnamedTemporaryFile;
using platform::writeAll;

// Enough to tell every kind an input may be: a PNG's signature is the longest.
constexpr std::size_t kStreamMagicBytes = 8;

// The reader's stream over part of an input. The reader asks for a few scan
// lines at a time; through a page-sized buffer that was a system call and a
// second copy for every 4 KiB, so reads of a file are served from a buffer
// of kBufferBytes, and large ones go straight to the caller's memory.
class InputStream final : public TarnStream {
public:
    // Small enough to stay in a core's cache between the kernel's copy in
    // and the reader's copy out.
    static constexpr std::size_t kBufferBytes = std::size_t{1} << 17;

    InputStream(const InputFile& input, int64_t offset, int64_t length)
        : input_(input), offset_(offset), length_(length) {}
    TARN_DELETING_SLOT(InputStream)

    int32_t open(int32_t) override {
        position_ = 0;
        return 1;
    }
    int32_t read(void* buffer, int32_t count) override;
    int32_t seek(int32_t offset, int32_t origin) override;
    void close() override {}

private:
    std::size_t fill(uint8_t* out, std::size_t count) {
        return input_.readAt(offset_ + position_, out, count);
    }

    const InputFile& input_;
    int64_t offset_;
    int64_t length_;
    int64_t position_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;  // null until a file is read, or when there was no memory
    int64_t bufferStart_ = 0;            // the position of the buffer's first byte
    std::size_t buffered_ = 0;
};

int32_t InputStream::read(void* buffer, int32_t count) {
    if (count <= 0 || position_ >= length_) {
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    const int64_t left = length_ - position_;
    const std::size_t wanted = static_cast<std::size_t>(count < left ? count : left);
    if (input_.inMemory()) {
        const std::size_t got = fill(out, wanted);
        position_ += static_cast<int64_t>(got);
        return static_cast<int32_t>(got);
    }
    std::size_t got = 0;
    if (position_ >= bufferStart_ && position_ < bufferStart_ + static_cast<int64_t>(buffered_)) {
        const auto at = static_cast<std::size_t>(position_ - bufferStart_);
        got = buffered_ - at < wanted ? buffered_ - at : wanted;
        std::memcpy(out, buffer_.get() + at, got);
        position_ += static_cast<int64_t>(got);
    }
    if (got < wanted) {
        if (buffer_ == nullptr) {
            buffer_.reset(new (std::nothrow) uint8_t[kBufferBytes]);
        }
        std::size_t more = 0;
        if (buffer_ == nullptr || wanted - got >= kBufferBytes / 2) {
            more = fill(out + got, wanted - got);
        } else {
            const int64_t rest = length_ - position_;
            bufferStart_ = position_;
            buffered_ = fill(buffer_.get(), rest < static_cast<int64_t>(kBufferBytes) ? static_cast<std::size_t>(rest)
                                                                                        : kBufferBytes);
            more = buffered_ < wanted - got ? buffered_ : wanted - got;
            std::memcpy(out + got, buffer_.get(), more);
        }
        position_ += static_cast<int64_t>(more);
        got += more;
    }
    return static_cast<int32_t>(got);
}

int32_t InputStream::seek(int32_t offset, int32_t origin) {
    int64_t target = 0;
    if (!hostkit::seekTarget(position_, length_, offset, origin, target)) {
        return -1;
    }
    if (target < 0 || offset_ + target > INT32_MAX) {
        return -1;
    }
    position_ = target;
    return static_cast<int32_t>(target);
}

}  // namespace

std::string displayName(const std::string& name) { return name == "-" ? "standard input" : name; }

InputFile::~InputFile() { release(); }

void InputFile::release() {
    if (fd_ >= 0) {
        platform::closeFile(fd_);
        fd_ = -1;
    }
    memory_.clear();
    memory_.shrink_to_fit();
    inMemory_ = false;
    size_ = base_ = 0;
}

std::string InputFile::load(const std::string& name) {
    release();
    name_ = name;
    const bool standardInput = name == "-";
    platform::FileStatus info;
    if (!(standardInput ? platform::standardInputStatus(info) : platform::statusOf(name, info))) {
        return "cannot read: " + platform::errorText(errno);
    }
    if (info.kind == platform::FileKind::Folder) {
        return "cannot read: is a folder";
    }
    if (info.kind == platform::FileKind::Regular) {
        // Standard input, even when it is a regular file, is read from where
        // it stands, as other tools read it.
        fd_ = standardInput ? platform::duplicateStandardInput() : platform::openForReading(name);
        if (fd_ < 0) {
            return "cannot read: " + platform::errorText(errno);
        }
        if (standardInput) {
            const int64_t at = platform::positionOf(fd_);
            base_ = at > 0 ? at : 0;
            size_ = info.size > base_ ? info.size - base_ : 0;
            if (size_ > kLargestReadableInput) {
                return tooLarge();
            }
        } else {
            size_ = info.size;
        }
        return "";
    }
    // A device could stream without end (/dev/zero) and a terminal waits for
    // a person: only pipes, and standard input when it is a pipe or a
    // device, are read as streams.
    if (standardInput ? platform::standardInputIsTerminal() : info.kind != platform::FileKind::Fifo) {
        return standardInput ? "cannot read: standard input is a terminal; give a file or a pipe"
                             : std::string("cannot read: ") + platform::kDeviceInputRefusal;
    }
    const int fd = standardInput ? platform::kStandardInput : platform::openForReading(name);
    if (fd < 0) {
        return "cannot read: " + platform::errorText(errno);
    }
    const std::string error = loadStream(fd);
    if (!standardInput) {
        platform::closeFile(fd);
    }
    if (!error.empty()) {
        release();
    }
    return error;
}

std::string InputFile::loadStream(int fd) {
    // The first bytes alone, enough to tell a PCX file or a DCX container.
    std::size_t held = 0;
    memory_.resize(kStreamHeadBytes);
    for (;;) {
        const long long got = readSome(fd, memory_.data() + held, memory_.size() - held);
        if (got < 0) {
            return "cannot read: " + platform::errorText(errno);
        }
        held += static_cast<std::size_t>(got);
        if (got == 0 || held >= kStreamMagicBytes) {
            break;
        }
    }
    const bool ended = held < kDcxMagicBytes;
    inMemory_ = true;
    if (!ended && memory_[0] != pcxformat::kManufacturer && !startsLikeDcx(memory_.data(), held) &&
        pictureFormatOf(memory_.data(), held) == PictureFormat::None) {
        // What is read tells what the input is not; the rest is not wanted.
        memory_.resize(held);
        size_ = static_cast<int64_t>(held);
        return "";
    }
    while (!ended) {
        if (held == memory_.size()) {
            if (held >= kLargestInputInMemory) {
                memory_.resize(held);
                const int file = unnamedTemporaryFile();
                if (file >= 0) {
                    fd_ = file;
                    return spill(fd);
                }
                // Without a temporary file the input is held in memory.
            }
            memory_.resize(held * 2);
        }
        const long long got = readSome(fd, memory_.data() + held, memory_.size() - held);
        if (got < 0) {
            return "cannot read: " + platform::errorText(errno);
        }
        if (got == 0) {
            break;
        }
        held += static_cast<std::size_t>(got);
        if (static_cast<int64_t>(held) > kLargestReadableInput) {
            return tooLarge();
        }
    }
    memory_.resize(held);
    size_ = static_cast<int64_t>(held);
    return "";
}

// The bytes in memory and the rest of the stream `fd` into the temporary
// file fd_, a piece at a time.
std::string InputFile::spill(int fd) {
    const auto cannotKeep = [] {
        return "cannot read: cannot keep the input in a temporary file: " + platform::errorText(errno);
    };
    if (!writeAll(fd_, memory_.data(), memory_.size())) {
        return cannotKeep();
    }
    auto total = static_cast<int64_t>(memory_.size());
    memory_.clear();
    memory_.shrink_to_fit();
    inMemory_ = false;
    constexpr std::size_t kPieceBytes = std::size_t{1} << 17;
    const std::unique_ptr<uint8_t[]> piece(new uint8_t[kPieceBytes]);
    for (;;) {
        const long long got = readSome(fd, piece.get(), kPieceBytes);
        if (got < 0) {
            return "cannot read: " + platform::errorText(errno);
        }
        if (got == 0) {
            break;
        }
        total += got;
        if (total > kLargestReadableInput) {
            return tooLarge();
        }
        if (!writeAll(fd_, piece.get(), static_cast<std::size_t>(got))) {
            return cannotKeep();
        }
    }
    size_ = total;
    return "";
}

StreamPointer InputFile::stream(int64_t offset, int64_t length, std::string& error) const {
    if (offset < 0 || length < 0 || offset > size_ || length > size_ - offset) {
        error = "the byte range lies outside the input";
        return nullptr;
    }
    return StreamPointer(new InputStream(*this, offset, length));
}

std::size_t InputFile::readAt(int64_t offset, uint8_t* out, std::size_t count, std::string* error) const {
    if (offset < 0 || offset >= size_) {
        return 0;
    }
    const auto left = static_cast<std::size_t>(size_ - offset);
    const std::size_t wanted = count < left ? count : left;
    if (inMemory_) {
        std::memcpy(out, memory_.data() + offset, wanted);
        return wanted;
    }
    std::size_t got = 0;
    while (got < wanted) {
        const long long read = platform::readAt(fd_, out + got, wanted - got,
                                                base_ + offset + static_cast<int64_t>(got));
        if (read > 0) {
            got += static_cast<std::size_t>(read);
        } else if (read == 0) {
            break;  // the file shrank since it was measured
        } else {
            if (error != nullptr) {
                *error = platform::errorText(errno);
            }
            break;
        }
    }
    return got;
}

}  // namespace tarnpcx
