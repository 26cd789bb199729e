#include "output/SafeOutputFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "work/Interruption.h"

namespace tarnpcx {

namespace {

// What a new file gets from open(2)'s usual 0666 under the umask. Learnt
// once and the umask put back at once; the only files made meanwhile are
// this tool's temporary ones, made 0600, which umask 077 leaves alone.
mode_t newFileMode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(077);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".NAME.tmp-XXXXXX" for mkstemp, in NAME's folder. Where that would pass
// the folder's limit on a name, NAME is cut (between UTF-8 characters), so
// that every name the folder takes can be written.
std::string temporaryPattern(const std::string& path) {
    static const std::string kMark = ".tmp-XXXXXX";
    const std::string folder = folderOf(path);
    std::string name = nameOf(path);
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t longest = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
    const std::size_t room = longest > kMark.size() + 1 ? longest - kMark.size() - 1 : 0;
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name.resize(cut);
    }
    return folder + "/." + name + kMark;
}

// What the file it replaces had, as far as this process may give it, so that
// --force makes no private file readable to others: its group (which an
// owner may set to one of its own groups), its owner (only root may), then
// its mode, as a change of owner clears the set-ID bits. Those are kept only
// with the owner and group, as cp -p does.
void keepAttributes(int fd, const struct stat& replaced) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) {
        return;
    }
    if (made.st_uid != replaced.st_uid || made.st_gid != replaced.st_gid) {
        if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
            (void)::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
        }
        if (::fstat(fd, &made) != 0) {
            return;
        }
    }
    mode_t mode = replaced.st_mode & 07777;
    if (made.st_uid != replaced.st_uid || made.st_gid != replaced.st_gid) {
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    }
    (void)::fchmod(fd, mode);
}

bool isStreamMode(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode); }

// Writes an output under a temporary name and moves it to its target once complete, or writes
// straight into a stream target. create() sorts the target with examine() and opens file_; the
// caller writes through stream(), then commit() closes file_ and, for a plain file, moves the
// temporary into place. Failures in create() and commit() go through fail(), which words the error
// and calls discard(). The list of unfinished outputs is changed only under its lock, in step with
// the temporary files themselves.
std::string cannotWrite(const std::string& name, const std::string& why) {
    return "cannot write " + name + ": " + why;
}

std::string linkToNothing(int error) {
    return "it is a symbolic link to nothing (" + std::string(std::strerror(error)) + ")";
}

}  // namespace

bool SafeOutputFile::isStream(const std::string& target) {
    struct stat info {};
    return ::stat(target.c_str(), &info) == 0 && isStreamMode(info.st_mode);
}

SafeOutputFile::Kind SafeOutputFile::examine(const std::string& target, std::string& written, std::string& why) {
    written = target;
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        const int saved = errno;
        if (::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            why = linkToNothing(saved);
            return Kind::Unusable;
        }
        return Kind::File;  // a new file, or an error that making it will tell
    }
    // A stream is opened by the name given: a link such as /dev/stdout may
    // lead to a pipe that no path names.
    if (isStreamMode(info.st_mode)) {
        return Kind::Stream;
    }
    if (S_ISBLK(info.st_mode) || S_ISSOCK(info.st_mode)) {
        why = std::string("it is a ") + (S_ISBLK(info.st_mode) ? "block device" : "socket") +
              "; the output must be a file, a FIFO or a character device";
        return Kind::Unusable;
    }
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // Write what the link points at, so the link itself stays.
        char resolved[PATH_MAX];
        if (::realpath(target.c_str(), resolved) == nullptr) {
            why = linkToNothing(errno);
            return Kind::Unusable;
        }
        written = resolved;
    }
    return Kind::File;
}

std::string SafeOutputFile::unwritable(const std::string& target) {
    std::string written, why;
    return examine(target, written, why) == Kind::Unusable ? cannotWrite(target, why) : "";
}

SafeOutputFile::~SafeOutputFile() { discard(); }

// The callers' strerror() text is made before discard() runs, so the clean-up's own calls cannot
// change the reason reported.
bool SafeOutputFile::fail(const std::string& what) {
    error_ = cannotWrite(shownName_, what);
    discard();
    return false;
}

bool SafeOutputFile::create(const std::string& target) {
    discard();
    shownName_ = target;
    target_ = target;
    stream_ = false;
    std::string why;
    switch (examine(target, target_, why)) {
        case Kind::Unusable: return fail(why);
        case Kind::Stream: {
            const int fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0 || (file_ = ::fdopen(fd, "wb")) == nullptr) {
                const int saved = errno;
                if (fd >= 0) {
                    ::close(fd);
                }
                return fail(std::strerror(saved));
            }
            stream_ = true;
            useLargeBuffer();
            return true;
        }
        case Kind::File: break;
    }
    const std::string pattern = temporaryPattern(target_);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = -1;
    {
        const std::unique_lock<std::mutex> lock = lockUnfinishedOutputs();
        fd = ::mkstemp(name.data());
        if (fd >= 0) {
            temporary_ = name.data();
            addUnfinishedOutput(temporary_);
        }
    }
    if (fd < 0) {
        return fail(std::strerror(errno));
    }
    if (::fchmod(fd, newFileMode()) != 0) {
        const int saved = errno;
        ::close(fd);
        return fail(std::strerror(saved));
    }
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int saved = errno;
        ::close(fd);
        return fail(std::strerror(saved));
    }
    useLargeBuffer();
    return true;
}

// stdio's 4 KiB buffer makes a write call for every 4 KiB; a 50 MB picture
// then spends more time entering the kernel than copying. Left unfilled, so
// that a writer bypassing stdio never touches its pages.
void SafeOutputFile::useLargeBuffer() {
    // 1 << 20 is 1,048,576 bytes, 256 times a 4 KiB buffer. If the allocation fails, stdio keeps
    // its own buffer and writing still works.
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
        return flushed && closed ? true : fail(std::strerror(flushed ? errno : flushError));
    }
    // Durability costs a flush to disk (a tenth of a second for 50 MB); it
    // is paid only where a crash could otherwise cost the user a file they
    // had, when this one replaces it. A new file lost in a crash loses
    // nothing that was there before.
    struct stat existing {};
    const bool replacing = replace && ::lstat(target_.c_str(), &existing) == 0;
    if (replacing && S_ISREG(existing.st_mode)) {
        keepAttributes(::fileno(file_), existing);
    }
    const bool written = std::fflush(file_) == 0 && (!replacing || ::fsync(::fileno(file_)) == 0);
    const int writeError = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!written || !closed) {
        return fail(std::strerror(written ? errno : writeError));
    }
    std::string refusal;
    {
        const std::unique_lock<std::mutex> lock = lockUnfinishedOutputs();
        refusal = moveIntoPlace(replace);
        if (refusal.empty()) {
            removeUnfinishedOutput(temporary_);
            temporary_.clear();
        }
    }
    return refusal.empty() ? true : fail(refusal);
}

std::string SafeOutputFile::moveIntoPlace(bool replace) {
    if (replace) {
        return ::rename(temporary_.c_str(), target_.c_str()) == 0 ? "" : std::strerror(errno);
    }
    if (::link(temporary_.c_str(), target_.c_str()) == 0) {
        ::unlink(temporary_.c_str());
        return "";
    }
    if (errno == EEXIST) {
        return "it exists (use --force to replace it)";
    }
    // A file system without hard links: check, then move.
    struct stat existing {};
    if (::lstat(target_.c_str(), &existing) == 0) {
        return "it exists (use --force to replace it)";
    }
    return ::rename(temporary_.c_str(), target_.c_str()) == 0 ? "" : std::strerror(errno);
}

void SafeOutputFile::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        const std::unique_lock<std::mutex> lock = lockUnfinishedOutputs();
        ::unlink(temporary_.c_str());
        removeUnfinishedOutput(temporary_);
        temporary_.clear();
    }
}

}  // namespace tarnpcx
