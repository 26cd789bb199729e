#ifndef TARNPCX_TOOL_INPUT_FILE_H
#define TARNPCX_TOOL_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TarnStream.h"

namespace tarnpcx {

// The most bytes the reader's 32-bit stream positions can reach.
constexpr int64_t kLargestReadableInput = INT32_MAX;

// The bytes of one input named on the command line. A regular file is read
// where it lies; standard input ("-") and a named pipe, which cannot seek,
// are read into memory first, since the reader seeks, up to
// kLargestReadableInput bytes. Devices, sockets and a terminal on standard
// input are refused.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Empty on success, else why the input cannot be read.
    std::string load(const std::string& name);

    const std::string& name() const { return name_; }
    bool inMemory() const { return inMemory_; }
    int64_t size() const { return size_; }

    // A stream over `length` bytes from `offset`, presented as a whole file
    // and standing at its first byte; null when it cannot be made (error
    // says why).
    std::unique_ptr<TarnStream> stream(int64_t offset, int64_t length, std::string& error) const;

    // Copies up to `count` bytes from `offset` into `out`; the number copied.
    // Fewer only at the end of the input, or when reading failed: then
    // `error`, when given, says why.
    std::size_t readAt(int64_t offset, uint8_t* out, std::size_t count, std::string* error = nullptr) const;

private:
    std::string name_;
    bool inMemory_ = false;
    int64_t size_ = 0;
    std::vector<uint8_t> memory_;
    int fd_ = -1;  // a regular file, held open for readAt
};

// "-" names standard input; messages call it so.
std::string displayName(const std::string& name);

}  // namespace tarnpcx

#endif
