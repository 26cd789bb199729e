/*
 * Writes output through a uniquely named temporary file beside the target, which commit flushes,
 * syncs, closes and only then renames or links into place. prepareProcess belongs before the first
 * create, since it works out the mode of new files and installs the signal handler. From create
 * until commit or discard the temporary's path also sits in a slot of the global pendingFiles
 * table, if one is free, and the handler reads that table without locking. Failures in create and
 * commit go through fail, which records the message and then discards.
 */
#include "SafeOutputFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarnpcx {

namespace {

// Temporary files in the making, for the signal handler: fixed slots, so
// the handler needs neither locks nor allocation. A file without a slot is
// still removed on every normal path.
constexpr int kSlots = 256;
constexpr std::size_t kSlotPath = 4096;
// `used` reserves a slot for one owner; `ready` says that its path is whole. The handler looks at
// `ready` alone, so it never unlinks a half-copied path.
struct PendingFile {
    std::atomic<bool> used{false};
    std::atomic<bool> ready{false};
    char path[kSlotPath];
};
PendingFile pendingFiles[kSlots];
mode_t newFileMode = 0644;

// Answers -1 when the path is too long or the table is full; create carries on without a slot, and
// releaseSlot ignores -1.
int claimSlot(const std::string& path) {
    if (path.size() >= kSlotPath) {
        return -1;
    }
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (pendingFiles[i].used.compare_exchange_strong(expected, true)) {
            std::memcpy(pendingFiles[i].path, path.c_str(), path.size() + 1);
            pendingFiles[i].ready.store(true);
            return i;
        }
    }
    return -1;
}

void releaseSlot(int slot) {
    if (slot >= 0) {
        // `ready` has to fall first: once `used` is false, another thread may claim the slot and
        // overwrite the path.
        pendingFiles[slot].ready.store(false);
        pendingFiles[slot].used.store(false);
    }
}

extern "C" void removePendingFiles(int signalNumber) {
    for (PendingFile& file : pendingFiles) {
        if (file.ready.load()) {
            ::unlink(file.path);
        }
    }
    // With the default action restored, raising the signal again ends the process by that signal,
    // as its parent expects to see.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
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

}  // namespace

void SafeOutputFile::prepareProcess() {
    // umask can only be read by setting it, hence the second call that puts it back.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    newFileMode = 0666 & ~mask;
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signalNumber, removePendingFiles);
    }
}

SafeOutputFile::~SafeOutputFile() { discard(); }

bool SafeOutputFile::fail(const std::string& what) {
    error_ = "cannot write " + target_ + ": " + what;
    discard();
    return false;
}

bool SafeOutputFile::create(const std::string& target) {
    discard();
    target_ = target;
    // Staying in the target's folder keeps both names on one file system, which rename and link
    // need. "out/a.png" gives "out/.a.png.tmp-XXXXXX".
    std::string pattern = folderOf(target) + "/." + nameOf(target) + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return fail(std::strerror(errno));
    }
    temporary_ = name.data();
    slot_ = claimSlot(temporary_);
    // mkstemp makes the file private to its owner, and fchmod ignores the umask, so the mode must
    // already have it applied: 022 gives 0644.
    if (::fchmod(fd, newFileMode) != 0) {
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
    return true;
}

bool SafeOutputFile::commit(bool replace) {
    if (file_ == nullptr) {
        return fail("no file to finish");
    }
    const bool written = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    // Kept because fclose may change errno before the message is made.
    const int writeError = errno;
    const bool closed = std::fclose(file_) == 0;
    // fclose ends the stream even when it fails; cleared here so that discard does not close it
    // twice.
    file_ = nullptr;
    if (!written || !closed) {
        return fail(std::strerror(written ? errno : writeError));
    }
    if (replace) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            return fail(std::strerror(errno));
        }
    } else if (::link(temporary_.c_str(), target_.c_str()) == 0) {
        ::unlink(temporary_.c_str());
    } else if (errno == EEXIST) {
        return fail("it exists (use --force to replace it)");
    } else {
        // A file system without hard links: check, then move.
        struct stat existing {};
        if (::lstat(target_.c_str(), &existing) == 0) {
            return fail("it exists (use --force to replace it)");
        }
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            return fail(std::strerror(errno));
        }
    }
    releaseSlot(slot_);
    slot_ = -1;
    temporary_.clear();
    return true;
}

void SafeOutputFile::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    releaseSlot(slot_);
    slot_ = -1;
}

}  // namespace tarnpcx
