// Where a picture goes and whether it may go there.

#include "output/file/OutputTarget.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "platform/Files.h"
#include "platform/Terminal.h"

namespace tarnpcx {

namespace {

bool exists(const std::string& path) {
    platform::FileStatus info;
    return platform::linkStatusOf(path, info);
}

bool isFolder(const std::string& path) {
    platform::FileStatus info;
    return platform::statusOf(path, info) && info.kind == platform::FileKind::Folder;
}

using platform::sameFile;

}  // namespace

std::string outputLabel(const std::string& output) { return output == "-" ? "standard output" : output; }

bool outputIsTerminal(const std::string& output) {
    if (!platform::standardOutputIsTerminal()) {
        return false;
    }
    return output == "-" || platform::leadsToStandardOutputTerminal(output);
}

OutputRefusal refuseOutput(const std::string& input, const std::string& output, bool replace) {
    using Kind = OutputRefusal::Kind;
    if (output == "-") {
        return {};
    }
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

// Standard output, written as the picture is made, like a file. Through a
// descriptor of its own, so its buffer and its errors are this picture's:
// stdio's 4 KiB buffer would make a write call for every 4 KiB, and is left
// unfilled where a writer bypasses stdio.
class OutputTarget::StandardOutput {
public:
    StandardOutput() {
        const int fd = platform::duplicateStandardOutput();
        file_ = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        if (file_ == nullptr) {
            const int saved = errno;
            if (fd >= 0) {
                platform::closeFile(fd);
            }
            errno = saved;
            return;
        }
        constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
        buffer_.reset(new (std::nothrow) char[kBufferBytes]);
        if (buffer_ != nullptr) {
            std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferBytes);
        }
    }
    ~StandardOutput() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    std::FILE* stream() const { return file_; }

    std::string commit() {
        const bool flushed = std::fflush(file_) == 0;
        const int flushError = errno;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        return flushed && closed ? "" : platform::errorText(flushed ? errno : flushError);
    }

private:
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;  // file_'s, outlives it
};

bool standardOutputBroken() { return platform::standardOutputBroken(); }

OutputTarget::OutputTarget() = default;
OutputTarget::~OutputTarget() = default;

bool OutputTarget::open(const std::string& output) {
    if (output == "-") {
        standard_ = std::make_unique<StandardOutput>();
        if (standard_->stream() == nullptr) {
            error_ = "cannot write standard output: " + platform::errorText(errno);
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
