#ifndef TARNPCX_HOSTKIT_FILE_STREAM_H
#define TARNPCX_HOSTKIT_FILE_STREAM_H

#include <cstdio>
#include <string>

#include "TarnStream.h"

namespace hostkit {

// A TarnStream over a file on disk. Before open it can already be read
// from the first byte, as the analyzer's identify expects; close releases
// the file, and a later open starts again at the first byte.
class FileStream : public TarnStream {
public:
    explicit FileStream(std::string path);
    ~FileStream();
    TARN_DELETING_SLOT(FileStream)
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // False when the file cannot be opened for reading; error() says why.
    bool good() const { return file_ != nullptr; }
    const std::string& error() const { return error_; }

    int32_t open(int32_t mode) override;
    int32_t read(void* buffer, int32_t count) override;
    int32_t seek(int32_t offset, int32_t origin) override;
    void close() override;

private:
    bool reopen();

    std::string path_;
    std::FILE* file_ = nullptr;
    std::string error_;
};

}  // namespace hostkit

#endif
