// A host stream over a file, read through a buffer of its own.

#include "FileStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace hostkit {

// The file is opened here and nothing is thrown on failure: fd_ then stays -1, good() is false,
// read gives 0 and seek gives -1.
FileStream::FileStream(std::string path) : path_(std::move(path)) { reopen(); }

FileStream::~FileStream() { release(); }

// Destructor, close and reopen all end the file here, and the fd_ test makes a repeat harmless.
// The four counters are zeroed together to keep position_ equal to filePosition_ minus the unread
// buffered bytes. buffer_ is kept for a later reopen.
void FileStream::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    buffered_ = taken_ = 0;
    position_ = filePosition_ = 0;
}

bool FileStream::reopen() {
    release();
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    if (buffer_ == nullptr) {
        buffer_.reset(new (std::nothrow) uint8_t[kBufferBytes]);
    }
    return true;
}

// The mode is ignored. On a file still open this only rewinds, so if the first bytes are still
// buffered they are served again without another system call.
int32_t FileStream::open(int32_t) {
    if (fd_ < 0) {
        return reopen() ? 1 : 0;
    }
    return seek(0, 0) == 0 ? 1 : 0;
}

// One ::read may deliver less than asked, hence the loop; an interrupted call is retried.
std::size_t FileStream::readFile(uint8_t* out, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t read = ::read(fd_, out + got, count - got);
        if (read > 0) {
            got += static_cast<std::size_t>(read);
        } else if (read == 0 || errno != EINTR) {
            break;  // the end, or a failure the short count reports
        }
    }
    filePosition_ += static_cast<int64_t>(got);
    return got;
}

// Takes what is buffered first, then either refills or bypasses the buffer. With 1000 bytes unread
// and 5000 asked, 1000 are copied, 4000 are missing, and as that is under 65536 the buffer is
// refilled and taken_ becomes 4000.
int32_t FileStream::read(void* buffer, int32_t count) {
    if (fd_ < 0 || count <= 0) {
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    const auto wanted = static_cast<std::size_t>(count);
    std::size_t got = buffered_ - taken_ < wanted ? buffered_ - taken_ : wanted;
    std::memcpy(out, buffer_.get() + taken_, got);  // got is 0 without a buffer
    taken_ += got;
    if (got < wanted) {
        // The buffer is used up. It must count as empty before a direct read moves filePosition_,
        // or seek would take old bytes for the ones just before the new position.
        buffered_ = taken_ = 0;
        if (buffer_ == nullptr || wanted - got >= kBufferBytes / 2) {
            got += readFile(out + got, wanted - got);
        } else {
            buffered_ = readFile(buffer_.get(), kBufferBytes);
            const std::size_t more = buffered_ < wanted - got ? buffered_ : wanted - got;
            std::memcpy(out + got, buffer_.get(), more);
            taken_ = more;
            got += more;
        }
    }
    position_ += static_cast<int64_t>(got);
    return static_cast<int32_t>(got);
}

// Origin 0 is the start, 1 the current position, and other values the end. The sum is made in 64
// bits, so it cannot overflow before the range check. A target past the end is accepted, and reads
// there give 0.
int32_t FileStream::seek(int32_t offset, int32_t origin) {
    if (fd_ < 0) {
        return -1;
    }
    int64_t base = position_;
    if (origin == 0) {
        base = 0;
    } else if (origin != 1) {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) {
            return -1;
        }
        base = static_cast<int64_t>(info.st_size);
    }
    const int64_t target = base + offset;
    if (target < 0 || target > INT32_MAX) {
        return -1;
    }
    // Within what is buffered nothing needs reading again.
    const int64_t bufferStart = filePosition_ - static_cast<int64_t>(buffered_);
    // After a first fill of 131072 bytes bufferStart is 0, so a seek to 10 just sets taken_ to 10.
    // A target equal to filePosition_ leaves nothing unread, and the next read continues from the
    // descriptor.
    if (target >= bufferStart && target <= filePosition_) {
        taken_ = static_cast<std::size_t>(target - bufferStart);
    } else {
        if (::lseek(fd_, static_cast<off_t>(target), SEEK_SET) < 0) {
            return -1;
        }
        buffered_ = taken_ = 0;
        filePosition_ = target;
    }
    position_ = target;
    return static_cast<int32_t>(target);
}

void FileStream::close() { release(); }

}  // namespace hostkit
