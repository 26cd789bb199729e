#ifndef TARNPCX_TOOL_INPUT_FILE_H
#define TARNPCX_TOOL_INPUT_FILE_H

// One input named on the command line: a file, a pipe or standard input.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TarnStream.h"

namespace tarnpcx {

// A stream the tool made, released as the module's interface asks: on
// Windows its destructor is not virtual but a slot of its own.
using StreamPointer = std::unique_ptr<TarnStream, TarnReleaser>;

// The most bytes the reader's 32-bit stream positions can reach.
constexpr int64_t kLargestReadableInput = INT32_MAX;

// A stream that is neither PCX, DCX, PNG nor netpbm is read no further than
// this: it is enough to say what the input is not.
constexpr std::size_t kStreamHeadBytes = 64 * 1024;

// Inputs that cannot seek stay in memory up to this size; larger ones go to
// an unnamed temporary file, so memory does not grow with the input.
constexpr std::size_t kLargestInputInMemory = std::size_t{1} << 20;

// The bytes of one input named on the command line, read through one
// descriptor. A regular file is read where it lies, and so is standard
// input ("-") when it is one, from where it stands. A pipe, or standard
// input that is not a file, cannot seek, which the reader does: its first
// bytes are looked at first, and a stream starting like none of a PCX file,
// a DCX container, a PNG or a netpbm picture is read no further; otherwise
// it is copied, up to
// kLargestReadableInput bytes, into memory when small and an unnamed
// temporary file when large. Devices and sockets named as files, and a
// terminal on standard input, are refused.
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
    // says why). It reads through this input, which must outlive it.
    StreamPointer stream(int64_t offset, int64_t length, std::string& error) const;

    // Copies up to `count` bytes from `offset` into `out`; the number copied.
    // Fewer only at the end of the input, or when reading failed: then
    // `error`, when given, says why. Safe to call from several threads.
    std::size_t readAt(int64_t offset, uint8_t* out, std::size_t count, std::string* error = nullptr) const;

private:
    void release();
    std::string loadStream(int fd);
    std::string spill(int fd);

    std::string name_;
    bool inMemory_ = false;
    int64_t size_ = 0;
    std::vector<uint8_t> memory_;
    int fd_ = -1;       // the file, standard input's file or the temporary copy
    int64_t base_ = 0;  // where the input starts in fd_
};

// "-" names standard input; messages call it so.
std::string displayName(const std::string& name);

}  // namespace tarnpcx

#endif
