#ifndef TARNPCX_HOSTKIT_FILE_STREAM_H
#define TARNPCX_HOSTKIT_FILE_STREAM_H

// The host stream over a file that the tool and tests give the module.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "TarnStream.h"

namespace hostkit {

// A TarnStream over a file on disk. Before open it can already be read
// from the first byte, as the analyzer's identify expects; close releases
// the file, and a later open starts again at the first byte.
//
// The reader asks for a few scan lines at a time; through stdio's page-sized
// buffer that was a system call and a second copy for every 4 KiB, which
// cost the decode about as much as the decoding itself. Reads are therefore
// served from a buffer of kBufferBytes, and large ones go straight to the
// caller's memory.
class FileStream : public TarnStream {
public:
    // Small enough to stay in a core's cache between the kernel's copy in
    // and the reader's copy out.
    static constexpr std::size_t kBufferBytes = std::size_t{1} << 17;

    explicit FileStream(std::string path);
    ~FileStream();
    TARN_DELETING_SLOT(FileStream)
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // False when the file cannot be opened for reading; error() says why.
    bool good() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

    int32_t open(int32_t mode) override;
    int32_t read(void* buffer, int32_t count) override;
    int32_t seek(int32_t offset, int32_t origin) override;
    void close() override;

private:
    bool reopen();
    void release();
    // Reads into `out` from the file's position until `count` bytes, the end
    // or an error; the number read.
    std::size_t readFile(uint8_t* out, std::size_t count);

    std::string path_;
    int fd_ = -1;
    std::string error_;
    std::unique_ptr<uint8_t[]> buffer_;  // null when there was no memory: then reads go straight through
    std::size_t buffered_ = 0;           // bytes in the buffer
    std::size_t taken_ = 0;              // of those, bytes already read
    int64_t position_ = 0;               // of the next byte read
    int64_t filePosition_ = 0;           // of the descriptor: position_ plus what is buffered and unread
};

}  // namespace hostkit

#endif
