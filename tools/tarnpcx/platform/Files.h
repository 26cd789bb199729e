#ifndef TARNPCX_TOOL_PLATFORM_FILES_H
#define TARNPCX_TOOL_PLATFORM_FILES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Files as the tool needs them, over the system's own calls: POSIX in
// platform/posix/, Windows in platform/windows/. Names are UTF-8; a file is
// an int descriptor of the C runtime. A call that fails leaves errno set,
// so that every message is worded in the room that gives it.
namespace tarnpcx::platform {

enum class FileKind { Regular, Folder, Fifo, CharacterDevice, BlockDevice, Socket, Link, Other };

struct FileStatus {
    FileKind kind = FileKind::Other;
    int64_t size = 0;
};

// What `path` names, a link followed; false when nothing does.
bool statusOf(const std::string& path, FileStatus& status);
// The name itself: a link is FileKind::Link.
bool linkStatusOf(const std::string& path, FileStatus& status);
bool standardInputStatus(FileStatus& status);
// Both name one file, whichever names they go by.
bool sameFile(const std::string& a, const std::string& b);

// The words for an errno value a call here left: the C library's, or on
// Windows the system's own where errno's would hide what happened (a file
// another program holds open, "being used by another process").
std::string errorText(int error);

// Read-only, kept from child processes; -1 when it cannot be opened.
int openForReading(const std::string& path);
// A descriptor of the process's own standard input, and where it stands.
int duplicateStandardInput();
int64_t positionOf(int fd);
constexpr int kStandardInput = 0;
// Until `count` bytes or the end, interrupted calls retried; -1 on a failure.
long long readSome(int fd, uint8_t* out, std::size_t count);
// At `offset`, leaving the descriptor's position alone, from any thread.
long long readAt(int fd, uint8_t* out, std::size_t count, int64_t offset);
bool writeAll(int fd, const uint8_t* bytes, std::size_t count);
void closeFile(int fd);
// A file no one else can open and that goes when it is closed; -1 if none.
int unnamedTemporaryFile();
// The same as a stdio stream, read and written; null when none.
std::FILE* unnamedTemporaryStream();
// The descriptor under a stdio stream; -1 for one without (in memory).
int streamDescriptor(std::FILE* file);
// Reserves `bytes` of a regular file's blocks from its current offset
// without changing its size, so a file left short by an error is no
// longer than what was written. Elsewhere, or without room, nothing.
void reserveBlocks(int fd, uint64_t bytes);

// Why a device or socket named as an input is not read, in the system's terms.
extern const char* const kDeviceInputRefusal;

// A stdio stream of the bytes `read` gives from `source`, from the first,
// for a library that reads a FILE*; ftell says how far it has read. Null
// when none can be made. POSIX reads through a cookie as it goes; Windows,
// which has none, copies the bytes into an unnamed temporary file first.
using ByteSource = std::size_t (*)(void* source, uint8_t* out, std::size_t count);
std::FILE* streamOfBytes(void* source, ByteSource read);

// A file written as a stream, by the name given (a FIFO, a device).
int openStreamForWriting(const std::string& path);
// A copy of standard output's descriptor, for a stream of its own.
int duplicateStandardOutput();

// The output file as SafeOutputFile finds it.
struct OutputFileTarget {
    enum class Kind { File, Stream, LinkToNothing, BlockDevice, Socket } kind = Kind::File;
    std::string written;  // the file written: the name, or where its link leads
    int error = 0;        // LinkToNothing: why the link leads nowhere
};
OutputFileTarget examineOutputFile(const std::string& target);
bool isStreamFile(const std::string& path);

// A new hidden file in `target`'s folder, named after it within the
// folder's limit on a name; -1 when it cannot be made. `name` is set
// before the call returns, under whatever lock the caller holds. `claim`
// learns each name before its file is made (true) and a name that was
// taken after all (false), so that the caller can list the file as
// unfinished before it exists: a signal in between finds a name, never a
// file nobody knows of.
using TemporaryClaim = void (*)(const std::string& name, bool claimed);
int makeTemporaryBeside(const std::string& target, std::string& name, TemporaryClaim claim);
// Gives the temporary file what a new file gets, or what `replaced` had
// (only when it is a regular file), as far as this process may.
bool giveNewFileAttributes(int fd, const std::string& temporary);
void keepReplacedAttributes(int fd, const std::string& temporary, const std::string& replaced);
// Written through to the disk.
bool flushToDisk(int fd);
enum class MoveOutcome { Moved, Exists, Failed };
// Moves `temporary` to `target`; without `replace` never over an existing
// file, even one that appeared meanwhile. Failed leaves errno set.
MoveOutcome moveIntoPlace(const std::string& temporary, const std::string& target, bool replace);
// Removes a file; safe in a signal handler for a name given in full.
void removeFile(const char* path);

// Makes the folder `path` and the folders it lies in where missing; false
// with the reason in `error`.
bool makeFolders(const std::string& path, std::string& error);

// The files whose names a pattern in the last name of `argument` matches
// ('*' any run of characters, '?' one), where the system leaves that to
// the program, as Windows does: letter case aside, hidden files and
// folders left out, in name order as dir lists them, each named as the
// folder part of `argument` then its own name. An argument that names a
// file as it is, or has no '*' or '?' in its last name, is no pattern. On
// POSIX the shell has done it: nothing is a pattern.
enum class PatternMatch { NotAPattern, Matched, NoMatch };
PatternMatch filesMatching(const std::string& argument, std::vector<std::string>& files);

}  // namespace tarnpcx::platform

#endif
