// An output file that appears only when complete, and keeps what it replaces.

#include "output/file/SafeOutputFile.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/Files.h"
#include "work/Interruption.h"

namespace tarnpcx {

namespace {

std::string cannotWrite(const std::string& name, const std::string& why) {
    return "cannot write " + name + ": " + why;
}

std::string linkToNothing(int error) {
    return "it is a symbolic link to nothing (" + platform::errorText(error) + ")";
}

}  // namespace

bool SafeOutputFile::isStream(const std::string& target) { return platform::isStreamFile(target); }

SafeOutputFile::Kind SafeOutputFile::examine(const std::string& target, std::string& written, std::string& why) {
    using Found = platform::OutputFileTarget::Kind;
    const platform::OutputFileTarget found = platform::examineOutputFile(target);
    written = found.written;
    switch (found.kind) {
        case Found::File: return Kind::File;
        case Found::Stream: return Kind::Stream;
        case Found::LinkToNothing: why = linkToNothing(found.error); return Kind::Unusable;
        case Found::BlockDevice:
        case Found::Socket:
            why = std::string("it is a ") + (found.kind == Found::BlockDevice ? "block device" : "socket") +
                  "; the output must be a file, a FIFO or a character device";
            return Kind::Unusable;
    }
    return Kind::File;
}

std::string SafeOutputFile::unwritable(const std::string& target) {
    std::string written, why;
    return examine(target, written, why) == Kind::Unusable ? cannotWrite(target, why) : "";
}

SafeOutputFile::~SafeOutputFile() { discard(); }

bool SafeOutputFile::fail(const std::string& what) {
    error_ = cannotWrite(shownName_, what);
    discard();
    return false;
}

bool SafeOutputFile::create(const std::string& target) {
    discard();
    stopped_ = false;
    shownName_ = target;
    target_ = target;
    stream_ = false;
    std::string why;
    switch (examine(target, target_, why)) {
        case Kind::Unusable: return fail(why);
        case Kind::Stream: {
            const int fd = platform::openStreamForWriting(target_);
            if (fd < 0 || (file_ = ::fdopen(fd, "wb")) == nullptr) {
                const int saved = errno;
                if (fd >= 0) {
                    platform::closeFile(fd);
                }
                return fail(platform::errorText(saved));
            }
            stream_ = true;
            useLargeBuffer();
            return true;
        }
        case Kind::File: break;
    }
    int fd = -1;
    {
        const std::unique_lock<std::mutex> lock = lockUnfinishedOutputs();
        // Listed as unfinished before the file exists, so that no signal
        // finds a file it does not know of.
        fd = platform::makeTemporaryBeside(target_, temporary_, [](const std::string& name, bool claimed) {
            if (claimed) {
                addUnfinishedOutput(name);
            } else {
                removeUnfinishedOutput(name);
            }
        });
    }
    if (fd < 0) {
        return fail(platform::errorText(errno));
    }
    if (!platform::giveNewFileAttributes(fd, temporary_)) {
        const int saved = errno;
        platform::closeFile(fd);
        return fail(platform::errorText(saved));
    }
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int saved = errno;
        platform::closeFile(fd);
        return fail(platform::errorText(saved));
    }
    useLargeBuffer();
    return true;
}

// stdio's 4 KiB buffer makes a write call for every 4 KiB; a 50 MB picture
// then spends more time entering the kernel than copying. Left unfilled, so
// that a writer bypassing stdio never touches its pages.
void SafeOutputFile::useLargeBuffer() {
    constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
    buffer_.reset(new (std::nothrow) char[kBufferBytes]);
    if (buffer_ != nullptr) {
        std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferBytes);
    }
}

bool SafeOutputFile::commit(bool replace) {
    if (file_ == nullptr) {
        return fail("no file to finish");
    }
    if (stream_) {
        const bool flushed = std::fflush(file_) == 0;
        const int flushError = errno;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        return flushed && closed ? true : fail(platform::errorText(flushed ? errno : flushError));
    }
    // Durability costs a flush to disk (a tenth of a second for 50 MB); it
    // is paid only where a crash could otherwise cost the user a file they
    // had, when this one replaces it. A new file lost in a crash loses
    // nothing that was there before.
    platform::FileStatus existing;
    const bool replacing = replace && platform::linkStatusOf(target_, existing);
    if (replacing) {
        platform::keepReplacedAttributes(platform::streamDescriptor(file_), temporary_, target_);
    }
    const bool written = std::fflush(file_) == 0 && (!replacing || platform::flushToDisk(platform::streamDescriptor(file_)));
    const int writeError = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!written || !closed) {
        return fail(platform::errorText(written ? errno : writeError));
    }
    std::string refusal;
    {
        const std::unique_lock<std::mutex> lock = lockUnfinishedOutputs();
        stopped_ = !mayMoveIntoPlace();
        refusal = stopped_ ? "interrupted" : moveIntoPlace(replace);
        if (refusal.empty()) {
            removeUnfinishedOutput(temporary_);
            temporary_.clear();
            movedIntoPlace();
        }
    }
    return refusal.empty() ? true : fail(refusal);
}

std::string SafeOutputFile::moveIntoPlace(bool replace) {
    switch (platform::moveIntoPlace(temporary_, target_, replace)) {
        case platform::MoveOutcome::Moved: return "";
        case platform::MoveOutcome::Exists: return "it exists (use --force to replace it)";
        case platform::MoveOutcome::Failed: break;
    }
    return platform::errorText(errno);
}

void SafeOutputFile::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        const std::unique_lock<std::mutex> lock = lockUnfinishedOutputs();
        platform::removeFile(temporary_.c_str());
        removeUnfinishedOutput(temporary_);
        temporary_.clear();
    }
}

}  // namespace tarnpcx
