#include "FileStream.h"

#include <cerrno>
#include <cstring>

namespace hostkit {

FileStream::FileStream(std::string path) : path_(std::move(path)) { reopen(); }

FileStream::~FileStream() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool FileStream::reopen() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    file_ = std::fopen(path_.c_str(), "rb");
    if (file_ == nullptr) {
        error_ = std::strerror(errno);
        return false;
    }
    return true;
}

int32_t FileStream::open(int32_t) {
    if (file_ == nullptr) {
        return reopen() ? 1 : 0;
    }
    return std::fseek(file_, 0, SEEK_SET) == 0 ? 1 : 0;
}

int32_t FileStream::read(void* buffer, int32_t count) {
    if (file_ == nullptr || count <= 0) {
        return 0;
    }
    return static_cast<int32_t>(std::fread(buffer, 1, static_cast<std::size_t>(count), file_));
}

int32_t FileStream::seek(int32_t offset, int32_t origin) {
    if (file_ == nullptr) {
        return -1;
    }
    const int whence = origin == 0 ? SEEK_SET : (origin == 1 ? SEEK_CUR : SEEK_END);
    if (std::fseek(file_, offset, whence) != 0) {
        return -1;
    }
    const long position = std::ftell(file_);
    return position > INT32_MAX ? -1 : static_cast<int32_t>(position);
}

void FileStream::close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

}  // namespace hostkit
