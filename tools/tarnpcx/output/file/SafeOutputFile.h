#ifndef TARNPCX_TOOL_SAFE_OUTPUT_FILE_H
#define TARNPCX_TOOL_SAFE_OUTPUT_FILE_H

// An output file that appears under its name only when complete.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tarnpcx {

// An output file that appears under its name only when complete: it is
// written as a hidden temporary file in the target's folder and moved into
// place by commit. Without `replace`, commit never overwrites an existing
// file, even one that appeared while this one was being written. A file
// not committed is removed when this object goes.
//
// Targets that are not plain files are written through, never replaced:
// a symbolic link's target is the file written (the link stays), and a
// FIFO or character device is written to directly, as it is a stream that
// nothing can be taken back from; it is opened by the name given, so that
// /dev/stdout reaches a pipe. Other kinds, and links to nothing, are
// refused.
class SafeOutputFile {
public:
    SafeOutputFile() = default;
    ~SafeOutputFile();
    SafeOutputFile(const SafeOutputFile&) = delete;
    SafeOutputFile& operator=(const SafeOutputFile&) = delete;

    bool create(const std::string& target);
    // Whether `target` is a stream written to directly: a FIFO or a
    // character device, or a link to one. It never counts as existing.
    static bool isStream(const std::string& target);
    // Why `target` can never be written, --force or not, in the words
    // error() would give (a link to nothing, a block device, a socket);
    // empty when it can be.
    static std::string unwritable(const std::string& target);
    std::FILE* stream() const { return file_; }
    bool commit(bool replace);
    // Whether commit removed the file instead, as a stop had been asked for
    // (see mayMoveIntoPlace in work/Interruption.h).
    bool stopped() const { return stopped_; }
    void discard();

    const std::string& error() const { return error_; }

private:
    enum class Kind { File, Stream, Unusable };
    // How `target` is written, and which file: `written` is where a link
    // leads; `why` says why not, for Unusable.
    static Kind examine(const std::string& target, std::string& written, std::string& why);
    bool fail(const std::string& what);
    void useLargeBuffer();
    // Empty when the temporary file now stands under the target's name.
    std::string moveIntoPlace(bool replace);

    std::string shownName_;  // the name given, for messages
    std::string target_;     // the file written: the name, or where its link points
    std::string temporary_;
    bool stopped_ = false;
    bool stream_ = false;  // writing straight into a FIFO or device
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;  // file_'s, outlives it
    std::string error_;
};

}  // namespace tarnpcx

#endif
