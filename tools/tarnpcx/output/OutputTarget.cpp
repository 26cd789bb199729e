/*
 * Decides where a finished picture goes: a file written through SafeOutputFile, or standard output
 * when the name is "-". refuseOutput and outputIsTerminal are checks that need no open target.
 * After them the order is open, then writes to stream(), then commit. Standard output is held in
 * memory until commit, so a picture given up halfway sends nothing there.
 */
#include "output/OutputTarget.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tarnpcx {

namespace {

// lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Compares device and inode, so two spellings of a path, a symbolic link or a hard link to one
// file all match. A path that cannot be read matches nothing.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace

std::string outputLabel(const std::string& output) { return output == "-" ? "standard output" : output; }

bool outputIsTerminal(const std::string& output) {
    if (::isatty(STDOUT_FILENO) != 1) {
        return false;
    }
    if (output == "-") {
        return true;
    }
    // A path can also name the terminal: it must be a character device with the same device number
    // as standard output.
    struct stat named {}, standard {};
    return ::stat(output.c_str(), &named) == 0 && S_ISCHR(named.st_mode) && ::fstat(STDOUT_FILENO, &standard) == 0 &&
           named.st_rdev == standard.st_rdev;
}

OutputRefusal refuseOutput(const std::string& input, const std::string& output, bool replace) {
    using Kind = OutputRefusal::Kind;
    if (output == "-") {
        return {};
    }
    // Tested ahead of `replace`, which therefore cannot permit writing over the picture being
    // read.
    if (input != "-" && sameFile(input, output)) {
        return {Kind::IsInput, {}};
    }
    if (isFolder(output)) {
        return {Kind::IsFolder, {}};
    }
    std::string unwritable = SafeOutputFile::unwritable(output);
    if (!unwritable.empty()) {
        return {Kind::Unusable, std::move(unwritable)};
    }
    // Checked again, without a race, when the file is moved into place; this
    // spares decoding a file whose output would be refused.
    if (!replace && exists(output) && !SafeOutputFile::isStream(output)) {
        return {Kind::Exists, {}};
    }
    return {};
}

// The picture in memory until it is whole, then standard output.
class OutputTarget::StandardOutput {
public:
    StandardOutput() : file_(::open_memstream(&data_, &size_)) {}
    ~StandardOutput() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
        std::free(data_);
    }
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    std::FILE* stream() const { return file_; }

    std::string commit() {
        // Closing comes first because data_ and size_ are settled only by a flush or close.
        // Clearing file_ then keeps the destructor from closing it again.
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!closed) {
            return std::strerror(errno);
        }
        if ((size_ > 0 && std::fwrite(data_, 1, size_, stdout) != size_) || std::fflush(stdout) != 0) {
            return std::strerror(errno);
        }
        return "";
    }

private:
    // Declared before file_, so these initialisers run before open_memstream is given their
    // addresses.
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

OutputTarget::OutputTarget() = default;
OutputTarget::~OutputTarget() = default;

bool OutputTarget::open(const std::string& output) {
    if (output == "-") {
        standard_ = std::make_unique<StandardOutput>();
        if (standard_->stream() == nullptr) {
            error_ = "cannot write standard output: " + std::string(std::strerror(errno));
            return false;
        }
        return true;
    }
    if (!file_.create(output)) {
        error_ = file_.error();
        return false;
    }
    return true;
}

std::FILE* OutputTarget::stream() const { return standard_ != nullptr ? standard_->stream() : file_.stream(); }

bool OutputTarget::commit(bool replace) {
    if (standard_ != nullptr) {
        const std::string failed = standard_->commit();
        if (!failed.empty()) {
            error_ = "cannot write standard output: " + failed;
            return false;
        }
        return true;
    }
    if (!file_.commit(replace)) {
        error_ = file_.error();
        return false;
    }
    return true;
}

}  // namespace tarnpcx
