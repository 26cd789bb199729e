#include "input/InputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileStream.h"
#include "MemoryStream.h"
#include "RangeStream.h"

namespace tarnpcx {

namespace {

bool readAll(int fd, std::vector<uint8_t>& bytes, std::string& error) {
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = std::strerror(errno);
            return false;
        }
        if (static_cast<int64_t>(bytes.size()) + got > kLargestReadableInput) {
            error = "input too large: more than " + std::to_string(kLargestReadableInput) +
                    " bytes, the reader takes at most 2 GiB";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

}  // namespace

std::string displayName(const std::string& name) { return name == "-" ? "standard input" : name; }

InputFile::~InputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string InputFile::load(const std::string& name) {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    name_ = name;
    const bool standardInput = name == "-";
    struct stat info {};
    if (standardInput ? ::fstat(STDIN_FILENO, &info) != 0 : ::stat(name.c_str(), &info) != 0) {
        return "cannot read: " + std::string(std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return "cannot read: is a folder";
    }
    if (S_ISREG(info.st_mode) && !standardInput) {
        // Held open: the damage walk reads the whole file in small pieces.
        fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            return "cannot read: " + std::string(std::strerror(errno));
        }
        size_ = static_cast<int64_t>(info.st_size);
        return "";
    }
    // A device could stream without end (/dev/zero) and a terminal waits for
    // a person: only pipes, and standard input when it is a file or a pipe,
    // are read into memory.
    if (standardInput ? ::isatty(STDIN_FILENO) == 1 : !S_ISFIFO(info.st_mode)) {
        return standardInput ? "cannot read: standard input is a terminal; give a file or a pipe"
                             : "cannot read: not a file but a socket or device, which cannot seek";
    }
    // Standard input, even when it is a regular file, is read from where it
    // stands, as other tools read it.
    const int fd = standardInput ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "cannot read: " + std::string(std::strerror(errno));
    }
    std::string error;
    const bool read = readAll(fd, memory_, error);
    if (!standardInput) {
        ::close(fd);
    }
    if (!read) {
        return error.compare(0, 5, "input") == 0 ? error : "cannot read: " + error;
    }
    inMemory_ = true;
    size_ = static_cast<int64_t>(memory_.size());
    return "";
}

std::unique_ptr<TarnStream> InputFile::stream(int64_t offset, int64_t length, std::string& error) const {
    if (offset < 0 || length < 0 || offset > size_ || length > size_ - offset) {
        error = "the byte range lies outside the input";
        return nullptr;
    }
    if (inMemory_) {
        const auto first = memory_.begin() + static_cast<std::ptrdiff_t>(offset);
        return std::make_unique<hostkit::MemoryStream>(
            std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(length)), false);
    }
    auto file = std::make_unique<hostkit::FileStream>(name_);
    if (!file->good()) {
        error = "cannot read: " + file->error();
        return nullptr;
    }
    if (offset == 0 && length == size_) {
        return file;
    }
    return std::make_unique<hostkit::RangeStream>(std::move(file), offset, length);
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
        const ssize_t read = ::pread(fd_, out + got, wanted - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (read > 0) {
            got += static_cast<std::size_t>(read);
        } else if (read == 0) {
            break;  // the file shrank since it was measured
        } else if (errno != EINTR) {
            if (error != nullptr) {
                *error = std::strerror(errno);
            }
            break;
        }
    }
    return got;
}

}  // namespace tarnpcx
