// Files and their kinds on POSIX systems.

#include "platform/Files.h"
#include "platform/Paths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <sys/random.h>
#include <ctime>
#include <atomic>
#include <sys/stat.h>
#include <unistd.h>
#include <new>
#include <vector>

namespace tarnpcx::platform {

std::string errorText(int error) { return std::strerror(error); }

namespace {

FileKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Folder;
    if (S_ISFIFO(mode)) return FileKind::Fifo;
    if (S_ISCHR(mode)) return FileKind::CharacterDevice;
    if (S_ISBLK(mode)) return FileKind::BlockDevice;
    if (S_ISSOCK(mode)) return FileKind::Socket;
    if (S_ISLNK(mode)) return FileKind::Link;
    return FileKind::Other;
}

bool fill(const struct stat& info, FileStatus& status) {
    status.kind = kindOf(info.st_mode);
    status.size = static_cast<int64_t>(info.st_size);
    return true;
}

bool isStreamMode(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode); }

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
    const std::string folder = folderPart(path);
    if (folder.empty()) {
        return ".";
    }
    return folder.size() == 1 ? folder : folder.substr(0, folder.size() - 1);
}

std::string nameOf(const std::string& path) { return lastName(path); }

// ".NAME.tmp-XXXXXX", its Xs to be drawn, in NAME's folder. Where that would pass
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

}  // namespace

bool statusOf(const std::string& path, FileStatus& status) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && fill(info, status);
}

bool linkStatusOf(const std::string& path, FileStatus& status) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && fill(info, status);
}

bool standardInputStatus(FileStatus& status) {
    struct stat info {};
    return ::fstat(STDIN_FILENO, &info) == 0 && fill(info, status);
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

int openForReading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int duplicateStandardInput() { return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0); }

int64_t positionOf(int fd) { return static_cast<int64_t>(::lseek(fd, 0, SEEK_CUR)); }

long long readSome(int fd, uint8_t* out, std::size_t count) {
    for (;;) {
        const ssize_t got = ::read(fd, out, count);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

long long readAt(int fd, uint8_t* out, std::size_t count, int64_t offset) {
    for (;;) {
        const ssize_t got = ::pread(fd, out, count, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

bool writeAll(int fd, const uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t put = ::write(fd, bytes, count);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (put == 0) {
            errno = EIO;
            return false;
        }
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

void closeFile(int fd) { ::close(fd); }

// O_TMPFILE where the file system has it, else a named one unlinked at once.
int unnamedTemporaryFile() {
    const char* folder = std::getenv("TMPDIR");
    const std::string dir = folder != nullptr && *folder != '\0' ? folder : "/tmp";
#ifdef O_TMPFILE
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
#endif
    std::string pattern = dir + "/tarnpcx-input-XXXXXX";
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0) {
        ::unlink(pattern.c_str());
        return named;
    }
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        return -1;
    }
    const int copy = ::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 0);
    std::fclose(file);
    return copy;
}

std::FILE* unnamedTemporaryStream() {
    const int fd = unnamedTemporaryFile();
    std::FILE* const file = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
    if (file == nullptr && fd >= 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

int streamDescriptor(std::FILE* file) { return ::fileno(file); }

// Not posix_fallocate: where the filesystem refuses, glibc fakes the
// reservation by writing every block.
void reserveBlocks(int fd, uint64_t bytes) {
#ifdef __linux__
    struct stat info {};
    if (bytes == 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return;
    }
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0) {
        (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, at, static_cast<off_t>(bytes));
    }
#else
    (void)fd;
    (void)bytes;
#endif
}

int openStreamForWriting(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC); }

int duplicateStandardOutput() { return ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0); }

bool isStreamFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && isStreamMode(info.st_mode);
}

OutputFileTarget examineOutputFile(const std::string& target) {
    using Kind = OutputFileTarget::Kind;
    OutputFileTarget found;
    found.written = target;
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        const int saved = errno;
        if (::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            found.kind = Kind::LinkToNothing;
            found.error = saved;
        }
        return found;  // a new file, or an error that making it will tell
    }
    // A stream is opened by the name given: a link such as /dev/stdout may
    // lead to a pipe that no path names.
    if (isStreamMode(info.st_mode)) {
        found.kind = Kind::Stream;
        return found;
    }
    if (S_ISBLK(info.st_mode) || S_ISSOCK(info.st_mode)) {
        found.kind = S_ISBLK(info.st_mode) ? Kind::BlockDevice : Kind::Socket;
        return found;
    }
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // Write what the link points at, so the link itself stays.
        char resolved[PATH_MAX];
        if (::realpath(target.c_str(), resolved) == nullptr) {
            found.kind = Kind::LinkToNothing;
            found.error = errno;
            return found;
        }
        found.written = resolved;
    }
    return found;
}

int makeTemporaryBeside(const std::string& target, std::string& name, TemporaryClaim claim) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<uint64_t> drawn{0};
    const std::string pattern = temporaryPattern(target);
    // mkstemp would make the file before its name could be claimed.
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t bits = 0;
        if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
            bits = static_cast<uint64_t>(::getpid()) << 32 ^ static_cast<uint64_t>(::time(nullptr));
        }
        bits ^= drawn.fetch_add(0x9E3779B97F4A7C15ull);
        std::string candidate = pattern;
        for (std::size_t i = candidate.size() - 6; i < candidate.size(); ++i) {
            candidate[i] = kLetters[bits % (sizeof kLetters - 1)];
            bits /= sizeof kLetters - 1;
        }
        claim(candidate, true);
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            name = candidate;
            return fd;
        }
        const int saved = errno;
        claim(candidate, false);
        if (saved != EEXIST) {
            errno = saved;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

bool giveNewFileAttributes(int fd, const std::string&) { return ::fchmod(fd, newFileMode()) == 0; }

// What the file it replaces had, as far as this process may give it, so that
// --force makes no private file readable to others: its group (which an
// owner may set to one of its own groups), its owner (only root may), then
// its mode, as a change of owner clears the set-ID bits. Those are kept only
// with the owner and group, as cp -p does.
void keepReplacedAttributes(int fd, const std::string&, const std::string& replacedPath) {
    struct stat replaced {};
    if (::lstat(replacedPath.c_str(), &replaced) != 0 || !S_ISREG(replaced.st_mode)) {
        return;
    }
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

bool flushToDisk(int fd) { return ::fsync(fd) == 0; }

MoveOutcome moveIntoPlace(const std::string& temporary, const std::string& target, bool replace) {
    if (replace) {
        return ::rename(temporary.c_str(), target.c_str()) == 0 ? MoveOutcome::Moved : MoveOutcome::Failed;
    }
    if (::link(temporary.c_str(), target.c_str()) == 0) {
        ::unlink(temporary.c_str());
        return MoveOutcome::Moved;
    }
    if (errno == EEXIST) {
        return MoveOutcome::Exists;
    }
    // A file system without hard links: check, then move.
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0) {
        return MoveOutcome::Exists;
    }
    return ::rename(temporary.c_str(), target.c_str()) == 0 ? MoveOutcome::Moved : MoveOutcome::Failed;
}

void removeFile(const char* path) { ::unlink(path); }

namespace {

struct ByteCookie {
    void* source;
    ByteSource read;
    int64_t position;
};

ssize_t readCookie(void* cookie, char* buffer, std::size_t size) {
    auto* bytes = static_cast<ByteCookie*>(cookie);
    const std::size_t got = bytes->read(bytes->source, reinterpret_cast<uint8_t*>(buffer), size);
    bytes->position += static_cast<int64_t>(got);
    return static_cast<ssize_t>(got);
}

// Only so that ftell can say where the reader stopped.
int seekCookie(void* cookie, off64_t* offset, int whence) {
    if (whence == SEEK_CUR && *offset == 0) {
        *offset = static_cast<ByteCookie*>(cookie)->position;
        return 0;
    }
    return -1;
}

int closeCookie(void* cookie) {
    delete static_cast<ByteCookie*>(cookie);
    return 0;
}

}  // namespace

std::FILE* streamOfBytes(void* source, ByteSource read) {
    auto* cookie = new (std::nothrow) ByteCookie{source, read, 0};
    if (cookie == nullptr) {
        return nullptr;
    }
    cookie_io_functions_t io{};
    io.read = readCookie;
    io.seek = seekCookie;
    io.close = closeCookie;
    std::FILE* file = fopencookie(cookie, "r", io);
    if (file == nullptr) {
        delete cookie;
    }
    return file;
}

const char* const kDeviceInputRefusal = "not a file but a socket or device, which cannot seek";

std::string nameKey(const std::string& path) { return path; }

bool makeFolders(const std::string& path, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::u8path(path), ec);
    error = ec ? ec.message() : "";
    return !ec;
}

PatternMatch filesMatching(const std::string&, std::vector<std::string>&) { return PatternMatch::NotAPattern; }

}  // namespace tarnpcx::platform
