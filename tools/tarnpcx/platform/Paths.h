#ifndef TARNPCX_TOOL_PLATFORM_PATHS_H
#define TARNPCX_TOOL_PLATFORM_PATHS_H

#include <cstddef>
#include <string>

// How the system spells a file's name: where its folder ends and its own
// name begins, and how a name joins a folder. The one place that knows the
// separators: '/' on POSIX; on Windows '\' and '/', drive letters ("C:",
// "C:\"), UNC shares ("\\server\share\") and the "\\?\" and "\\.\" forms,
// where only '\' separates. Both rule sets are here, so that the Windows
// one is tested on every build.
namespace tarnpcx::platform {

enum class PathStyle { Posix, Windows };

#if defined(_WIN32)
constexpr PathStyle kPathStyle = PathStyle::Windows;
#else
constexpr PathStyle kPathStyle = PathStyle::Posix;
#endif

// Whether path[at] separates names ('/' in "\\?\" names does not).
bool separatesAt(const std::string& path, std::size_t at, PathStyle style = kPathStyle);
// The length of the root `path` starts with ("/", "C:", "C:\",
// "\\server\share\", "\\?\C:\"); 0 for a relative path.
std::size_t rootLength(const std::string& path, PathStyle style = kPathStyle);
// Where the last name of `path` begins: after its last separator, or
// after its root; path.size() when it ends in a separator.
std::size_t nameStart(const std::string& path, PathStyle style = kPathStyle);
// The last name of `path` ("a.pcx" of "C:\pics\a.pcx").
std::string lastName(const std::string& path, PathStyle style = kPathStyle);
// The folder part of `path` as given, with its separator or root ("C:\pics\",
// "C:"); empty when `path` is a name alone.
std::string folderPart(const std::string& path, PathStyle style = kPathStyle);
// `name` in `folder`, joined by the separator the folder already uses
// ('\' on Windows when it uses none), or by none after a separator or a
// drive ("C:" + "a.png" is "C:a.png").
std::string joinPath(const std::string& folder, const std::string& name, PathStyle style = kPathStyle);
// Where the extension of the last name begins (its '.'); npos when it has
// none (".profile" has none).
std::size_t extensionStart(const std::string& path, PathStyle style = kPathStyle);

// Two names of files are one name where this key is equal, as the file
// system compares them: byte for byte on POSIX, letter case and separator
// aside on Windows.
std::string nameKey(const std::string& path);

}  // namespace tarnpcx::platform

#endif
