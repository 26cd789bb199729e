// Files and their kinds on Windows, through the wide calls.

#include "platform/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include "WindowsError.h"
#include "platform/Paths.h"
#include "platform/windows/Utf16.h"

namespace tarnpcx::platform {

namespace {

// Puts file calls in the POSIX style, with descriptors, errno and -1 or false on failure, over
// Win32 handles and wide paths. Questions about a path go through a short-lived handle opened
// without data access, while reading and writing use C runtime descriptors that own their handles.
// For an output file, examineOutputFile finds the real target, makeTemporaryBeside creates a file
// in a given target's folder, and writeAll, keepReplacedAttributes and flushToDisk work on its
// descriptor. moveIntoPlace then gives it the final name, so the attributes must be copied before
// the move, while the replaced file is still there.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes its handle at the end of the scope. Copying is barred because two owners would close the
// same handle twice. The empty value is INVALID_HANDLE_VALUE, which CreateFileW returns on
// failure, not null.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (valid()) {
            CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Opened only to ask what it is: no access to its bytes, so that any file,
// folder or device answers.
HANDLE openToAsk(const std::string& path, bool followLinks) {
    // Windows opens a folder only with the backup flag. The reparse flag opens a link itself
    // instead of what it leads to.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return CreateFileW(widen(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Returns true on each path: a handle that cannot be classified is reported as Other with size 0,
// not as an error. The type is asked first because GetFileInformationByHandle is meant for disk
// files.
bool statusOfHandle(HANDLE handle, FileStatus& status) {
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_CHAR) {
        status = {FileKind::CharacterDevice, 0};
        return true;
    }
    if (type == FILE_TYPE_PIPE) {
        status = {FileKind::Fifo, 0};
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) {
        status = {FileKind::Other, 0};
        return true;
    }
    // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301.
    status.size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    // Tested before the folder attribute, since a link to a folder carries both and would
    // otherwise count as a folder.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        status.kind = FileKind::Link;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        status.kind = FileKind::Folder;
    } else {
        status.kind = FileKind::Regular;
    }
    return true;
}

bool statusByName(const std::string& path, FileStatus& status, bool followLinks) {
    const Handle handle(openToAsk(path, followLinks));
    if (!handle.valid()) {
        setErrno(GetLastError());
        return false;
    }
    return statusOfHandle(handle.get(), status);
}

// A C runtime descriptor over `handle`, which it then owns.
int descriptorOf(HANDLE handle, int flags) {
    if (handle == INVALID_HANDLE_VALUE) {
        setErrno(GetLastError());
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        setErrnoOnly(EMFILE);
    }
    return fd;
}

// The handle is borrowed: the descriptor still owns it, so it must not be closed or put in a
// Handle.
HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Six characters no other run is likely to pick at the same moment; the
// file is made only when new, so a clash costs another try.
std::wstring uniqueMark() {
    static std::atomic<unsigned> counter{0};
    static const wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // The clock and process id set runs apart; the counter sets apart threads that read the same
    // clock tick.
    uint64_t mix = static_cast<uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15ull ^
                   (static_cast<uint64_t>(GetCurrentProcessId()) << 20) ^ counter.fetch_add(1) * 0xBF58476D1CE4E5B9ull;
    std::wstring mark;
    for (int i = 0; i < 6; ++i) {
        // Takes base-36 digits, lowest first: a mix of 75 gives 3 and then 2, so the mark is
        // "dcaaaa".
        mark += kLetters[mix % 36];
        mix /= 36;
    }
    return mark;
}

std::wstring upperCase(const std::wstring& text) {
    if (text.empty()) {
        return text;
    }
    std::wstring upper(text.size(), L'\0');
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()),
                                     upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
    return length == static_cast<int>(upper.size()) ? upper : text;
}

bool lowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// '*' and '?' over upper-cased names; '?' takes a whole character, a
// surrogate pair too. "NAME.*" also takes NAME without an extension, as
// cmd.exe's patterns do ("*.*" is every file).
bool matches(const wchar_t* pattern, const wchar_t* name) {
    const wchar_t* star = nullptr;
    const wchar_t* resume = nullptr;
    for (;;) {
        if (*name == L'\0') {
            while (*pattern == L'*') ++pattern;
            if (*pattern == L'\0' || (pattern[0] == L'.' && pattern[1] == L'*' && pattern[2] == L'\0')) {
                return true;
            }
        } else if (*pattern == L'*') {
            star = ++pattern;
            resume = name;
            continue;
        } else if (*pattern == L'?' || *pattern == *name) {
            const bool pair = *pattern == L'?' && lowSurrogate(name[1]);
            ++pattern;
            name += pair ? 2 : 1;
            continue;
        }
        if (star == nullptr || *resume == L'\0') {
            return false;
        }
        pattern = star;
        resume += lowSurrogate(resume[1]) ? 2 : 1;
        name = resume;
    }
}

constexpr DWORD kUnfinishedAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY;

// Names the folder takes are up to 255 UTF-16 units long.
constexpr std::size_t kLongestName = 255;

}  // namespace

bool statusOf(const std::string& path, FileStatus& status) { return statusByName(path, status, true); }

bool linkStatusOf(const std::string& path, FileStatus& status) { return statusByName(path, status, false); }

bool standardInputStatus(FileStatus& status) {
    const HANDLE handle = handleOf(kStandardInput);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        setErrnoOnly(EBADF);
        return false;
    }
    return statusOfHandle(handle, status);
}

// Two spellings or links name one file when volume and file index agree. Both handles stay open
// during the comparison, as an index could be reused once its file is gone. If either file cannot
// be opened, the answer is false.
bool sameFile(const std::string& a, const std::string& b) {
    const Handle first(openToAsk(a, true));
    const Handle second(openToAsk(b, true));
    BY_HANDLE_FILE_INFORMATION one{}, other{};
    return first.valid() && second.valid() && GetFileInformationByHandle(first.get(), &one) &&
           GetFileInformationByHandle(second.get(), &other) &&
           one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
           one.nFileIndexLow == other.nFileIndexLow;
}

int openForReading(const std::string& path) {
    return descriptorOf(CreateFileW(widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr),
                        _O_RDONLY);
}

// Closing the copy leaves standard input itself open.
int duplicateStandardInput() {
    const int fd = _dup(kStandardInput);
    if (fd >= 0) {
        _setmode(fd, _O_BINARY);
    }
    return fd;
}

// Moving by zero from the current place reports the position without changing it.
int64_t positionOf(int fd) { return _lseeki64(fd, 0, SEEK_CUR); }

long long readSome(int fd, uint8_t* out, std::size_t count) {
    // _read returns an int and refuses larger counts. A result shorter than asked is normal, so a
    // caller that needs all the bytes must loop.
    const unsigned piece = count > INT_MAX ? INT_MAX : static_cast<unsigned>(count);
    return _read(fd, out, piece);
}

// Reads from the given offset whatever the current position. Unlike pread, ReadFile also moves the
// position of a handle opened for synchronous use, so do not mix this with readSome on one
// descriptor without seeking.
long long readAt(int fd, uint8_t* out, std::size_t count, int64_t offset) {
    OVERLAPPED at{};
    // The offset goes in as two halves: 4294967306 becomes Offset 10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD got = 0;
    const DWORD piece = count > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(count);
    if (!ReadFile(handleOf(fd), out, piece, &got, &at)) {
        const DWORD error = GetLastError();
        // With an OVERLAPPED given, a read at the end of the file fails with this error; callers
        // get 0, as from readSome.
        if (error == ERROR_HANDLE_EOF) {
            return 0;
        }
        setErrno(error);
        return -1;
    }
    return static_cast<long long>(got);
}

bool writeAll(int fd, const uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const unsigned piece = count > INT_MAX ? INT_MAX : static_cast<unsigned>(count);
        const int put = _write(fd, bytes, piece);
        if (put <= 0) {
            if (put == 0) {
                setErrnoOnly(EIO);
            }
            return false;
        }
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

void closeFile(int fd) { _close(fd); }

int unnamedTemporaryFile() {
    wchar_t folder[MAX_PATH + 2];
    const DWORD length = GetTempPathW(MAX_PATH + 2, folder);
    if (length == 0 || length > MAX_PATH + 1) {
        setErrnoOnly(ENOENT);
        return -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = std::wstring(folder) + L"tarnpcx-input-" + uniqueMark();
        const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
            return descriptorOf(handle, _O_RDWR);
        }
    }
    setErrnoOnly(EEXIST);
    return -1;
}

std::FILE* unnamedTemporaryStream() {
    const int fd = unnamedTemporaryFile();
    std::FILE* const file = fd >= 0 ? _fdopen(fd, "w+b") : nullptr;
    if (file == nullptr && fd >= 0) {
        const int error = errno;
        _close(fd);
        errno = error;
    }
    return file;
}

int streamDescriptor(std::FILE* file) { return _fileno(file); }

// Windows reserves nothing ahead: the file is written as it comes.
void reserveBlocks(int, uint64_t) {}

int openStreamForWriting(const std::string& path) {
    // OPEN_EXISTING means that a missing name fails here instead of becoming an ordinary file.
    return descriptorOf(CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                        _O_WRONLY);
}

int duplicateStandardOutput() {
    const int fd = _dup(1);
    if (fd >= 0) {
        _setmode(fd, _O_BINARY);
    }
    return fd;
}

// A path whose status cannot be read also gives false.
bool isStreamFile(const std::string& path) {
    FileStatus status;
    return statusOf(path, status) && (status.kind == FileKind::Fifo || status.kind == FileKind::CharacterDevice);
}

// A device (NUL, CON) or a pipe is written as a stream; a symbolic link
// leads to the file written, so the link stays.
OutputFileTarget examineOutputFile(const std::string& target) {
    using Kind = OutputFileTarget::Kind;
    OutputFileTarget found;
    found.written = target;
    const Handle handle(openToAsk(target, true));
    if (!handle.valid()) {
        const DWORD error = GetLastError();
        // The open above followed the link, while this call looks at the name itself, so a reparse
        // point here is a link whose target did not open. The error was saved first because this
        // call may overwrite it.
        const DWORD attributes = GetFileAttributesW(widen(target).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            setErrno(error);
            found.kind = Kind::LinkToNothing;
            found.error = errno;
        }
        return found;  // a new file, or an error that making it will tell
    }
    FileStatus status;
    statusOfHandle(handle.get(), status);
    if (status.kind == FileKind::Fifo || status.kind == FileKind::CharacterDevice) {
        found.kind = Kind::Stream;
        return found;
    }
    const DWORD attributes = GetFileAttributesW(widen(target).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // 32768 units hold the longest path Windows allows. If the name cannot be found,
        // found.written stays the link's own path.
        wchar_t resolved[32768];
        const DWORD length = GetFinalPathNameByHandleW(handle.get(), resolved, 32768, FILE_NAME_NORMALIZED);
        if (length > 0 && length < 32768) {
            std::wstring path(resolved, length);
            // "\\?\UNC\server\share\a" becomes "\\server\share\a", and "\\?\C:\a" becomes "C:\a".
            // The longer prefix is tried first, since the shorter one matches it too and would
            // leave "UNC\server" behind.
            if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
                path = L"\\\\" + path.substr(8);
            } else if (path.compare(0, 4, L"\\\\?\\") == 0) {
                path = path.substr(4);
            }
            found.written = narrow(path);
        }
    }
    return found;
}

// ".NAME.tmp-XXXXXX" in NAME's folder, NAME cut (between UTF-16
// characters) where the whole would pass the limit on a name.
int makeTemporaryBeside(const std::string& target, std::string& name, TemporaryClaim claim) {
    static const std::wstring kMark = L".tmp-";
    const std::string folder = folderPart(target);
    std::wstring base = widen(lastName(target));
    const std::size_t room = kLongestName - 1 - kMark.size() - 6;
    if (base.size() > room) {
        std::size_t cut = room;
        if (cut > 0 && base[cut] >= 0xDC00 && base[cut] <= 0xDFFF) {
            --cut;  // not between the halves of a surrogate pair
        }
        base.resize(cut);
    }
    const std::wstring wideFolder = widen(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring mark = uniqueMark();
        const std::wstring path = wideFolder + L"." + base + kMark + mark;
        const std::string candidate = folder + "." + narrow(base) + narrow(kMark) + narrow(mark);
        claim(candidate, true);
        // Shared for deletion, so that an interruption can remove it while
        // a worker still writes it; hidden and temporary until it is moved
        // into place, so that one a hard kill leaves stays out of sight.
        const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                          kUnfinishedAttributes, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
            claim(candidate, false);
            continue;
        }
        const int fd = descriptorOf(handle, _O_RDWR);
        if (fd >= 0) {
            name = candidate;
        } else {
            claim(candidate, false);
        }
        return fd;
    }
    setErrnoOnly(EEXIST);
    return -1;
}

// A new file takes its permissions from its folder, as the system gives them.
bool giveNewFileAttributes(int, const std::string&) { return true; }

// The replaced file's attributes (hidden, archive, not indexed and the
// like) carry over; the move itself keeps the folder's permissions. A
// read-only file is not replaced: the move refuses it, as Windows does.
void keepReplacedAttributes(int fd, const std::string&, const std::string& replaced) {
    DWORD attributes = GetFileAttributesW(widen(replaced).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
        attributes = FILE_ATTRIBUTE_NORMAL;  // what a new file gets
    }
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) {
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    (void)SetFileInformationByHandle(handleOf(fd), FileBasicInfo, &basic, sizeof basic);
}

bool flushToDisk(int fd) {
    // _write keeps no buffer in the C runtime, so flushing the system's own is enough.
    if (FlushFileBuffers(handleOf(fd))) {
        return true;
    }
    setErrno(GetLastError());
    return false;
}

MoveOutcome moveIntoPlace(const std::string& temporary, const std::string& target, bool replace) {
    // Windows refuses to replace a read-only file; said here, so that it
    // holds wherever the system's move would not (Wine's does replace it).
    const DWORD existing = GetFileAttributesW(widen(target).c_str());
    if (replace && existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) != 0) {
        setErrnoOnly(EACCES);
        return MoveOutcome::Failed;
    }
    // A new file sheds what marked it unfinished; one that replaces another
    // has that file's attributes already (keepReplacedAttributes).
    if (!replace || existing == INVALID_FILE_ATTRIBUTES) {
        const DWORD attributes = GetFileAttributesW(widen(temporary).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kUnfinishedAttributes) != 0) {
            const DWORD finished = attributes & ~kUnfinishedAttributes;
            SetFileAttributesW(widen(temporary).c_str(), finished == 0 ? FILE_ATTRIBUTE_NORMAL : finished);
        }
    }
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExW(widen(temporary).c_str(), widen(target).c_str(), flags)) {
        return MoveOutcome::Moved;
    }
    DWORD error = GetLastError();
    if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
        return MoveOutcome::Exists;
    }
    // A file it is not read-only yet may not be replaced is most often one
    // another program holds open: said so, if a try to open it shows it.
    if (error == ERROR_ACCESS_DENIED && existing != INVALID_FILE_ATTRIBUTES) {
        const HANDLE probe = CreateFileW(widen(target).c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_SHARING_VIOLATION) error = ERROR_SHARING_VIOLATION;
        } else {
            CloseHandle(probe);
        }
    }
    setErrno(error);
    return MoveOutcome::Failed;
}

// The result is dropped, so a file already gone or still held by others goes unreported.
void removeFile(const char* path) { DeleteFileW(widen(path).c_str()); }

// Each missing folder made in turn from the root, which must exist: a
// drive letter no drive has is said as such.
bool makeFolders(const std::string& path, std::string& error) {
    const std::size_t root = rootLength(path);
    if (root >= 2 && path[1] == ':') {
        const std::wstring drive = widen(path.substr(0, 2)) + L"\\";
        if (GetDriveTypeW(drive.c_str()) == DRIVE_NO_ROOT_DIR) {
            error = "there is no drive " + path.substr(0, 2);
            return false;
        }
    }
    for (std::size_t end = root; end < path.size();) {
        while (end < path.size() && !separatesAt(path, end)) {
            ++end;
        }
        const std::wstring folder = widen(path.substr(0, end));
        if (!CreateDirectoryW(folder.c_str(), nullptr)) {
            const DWORD failure = GetLastError();
            const DWORD attributes = GetFileAttributesW(folder.c_str());
            if (failure != ERROR_ALREADY_EXISTS || attributes == INVALID_FILE_ATTRIBUTES) {
                error = hostkit::windowsErrorText(failure);
                return false;
            }
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                error = narrow(folder) + " is a file, not a folder";
                return false;
            }
        }
        ++end;
    }
    return true;
}

std::FILE* streamOfBytes(void* source, ByteSource read) {
    const int fd = unnamedTemporaryFile();
    if (fd < 0) {
        return nullptr;
    }
    std::vector<uint8_t> piece(std::size_t{1} << 16);
    for (std::size_t got; (got = read(source, piece.data(), piece.size())) > 0;) {
        if (!writeAll(fd, piece.data(), got)) {
            closeFile(fd);
            return nullptr;
        }
    }
    std::FILE* file = _lseeki64(fd, 0, SEEK_SET) == 0 ? _fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        closeFile(fd);
    }
    return file;
}

const char* const kDeviceInputRefusal = "a device (such as NUL or CON), not a file";

// Upper case as the file system folds names; '/' is '\' but in "\\?\" names.
std::string nameKey(const std::string& path) {
    std::wstring wide = widen(path);
    if (path.compare(0, 4, "\\\\?\\") != 0) {
        std::replace(wide.begin(), wide.end(), L'/', L'\\');
    }
    return narrow(upperCase(wide));
}

PatternMatch filesMatching(const std::string& argument, std::vector<std::string>& files) {
    const std::size_t start = nameStart(argument);
    if (argument.find_first_of("*?", start) == std::string::npos || argument.compare(0, 4, "\\\\?\\") == 0 ||
        GetFileAttributesW(widen(argument).c_str()) != INVALID_FILE_ATTRIBUTES) {
        return PatternMatch::NotAPattern;
    }
    const std::string folder = argument.substr(0, start);
    const std::wstring pattern = upperCase(widen(argument.substr(start)));
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW entry{};
    const HANDLE search =
        FindFirstFileExW(widen(folder + "*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
        constexpr DWORD kLeftOut = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
        do {
            if ((entry.dwFileAttributes & kLeftOut) == 0 &&
                matches(pattern.c_str(), upperCase(entry.cFileName).c_str())) {
                found.emplace_back(entry.cFileName);
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    std::sort(found.begin(), found.end(), [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    });
    for (const std::wstring& name : found) {
        files.push_back(folder + narrow(name));
    }
    return found.empty() ? PatternMatch::NoMatch : PatternMatch::Matched;
}

}  // namespace tarnpcx::platform
