#ifndef TARNPCX_TOOL_SAFE_OUTPUT_FILE_H
#define TARNPCX_TOOL_SAFE_OUTPUT_FILE_H

#include <cstdio>
#include <string>

namespace tarnpcx {

// An output file that appears under its name only when complete: it is
// written as a hidden temporary file in the target's folder and moved into
// place by commit. Without `replace`, commit never overwrites an existing
// file, even one that appeared while this one was being written. A file
// not committed is removed when this object goes.
class SafeOutputFile {
public:
    SafeOutputFile() = default;
    ~SafeOutputFile();
    SafeOutputFile(const SafeOutputFile&) = delete;
    SafeOutputFile& operator=(const SafeOutputFile&) = delete;

    bool create(const std::string& target);
    std::FILE* stream() const { return file_; }
    bool commit(bool replace);
    void discard();

    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& what);

    std::string target_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    std::string error_;
};

}  // namespace tarnpcx

#endif
