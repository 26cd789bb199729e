// Splitting and joining names of files, by POSIX's rules or Windows'.

#include "platform/Paths.h"

namespace tarnpcx::platform {

namespace {

bool windows(PathStyle style) { return style == PathStyle::Windows; }

// "\\?\" names are passed to the file system as they are: only '\' separates.
bool verbatim(const std::string& path) { return path.compare(0, 4, "\\\\?\\") == 0; }

// The whole path comes along because its prefix decides whether '/' counts: in "\\?\C:\a/b" the
// last name is "a/b", while in "C:\a/b" it is "b".
bool separates(char c, const std::string& path, PathStyle style) {
    return c == '/' ? !(windows(style) && verbatim(path)) : c == '\\' && windows(style);
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The end of the name starting at `from`, with the separator after it.
std::size_t pastName(const std::string& path, std::size_t from, PathStyle style) {
    while (from < path.size() && !separates(path[from], path, style)) {
        ++from;
    }
    // Never past the end of the path, so calls can be nested even when a name is missing.
    return from < path.size() ? from + 1 : from;
}

std::size_t windowsRoot(const std::string& path) {
    const PathStyle style = PathStyle::Windows;
    const auto sep = [&](std::size_t i) { return i < path.size() && separates(path[i], path, style); };
    if (sep(0) && sep(1)) {
        // "\\?\C:\", "\\?\UNC\server\share\", "\\.\C:\", "\\.\NUL".
        if (path.size() >= 3 && (path[2] == '?' || path[2] == '.') && sep(3)) {
            // The separator found at index 3 means at least four characters, so comparing from 4
            // cannot throw.
            if (path.compare(4, 4, "UNC\\") == 0) {
                // The inner call passes the server, the outer one the share:
                // "\\?\UNC\srv\share\a.png" goes from 8 to 12 to 18.
                return pastName(path, pastName(path, 8, style), style);
            }
            return pastName(path, 4, style);
        }
        // "\\server\share\".
        return pastName(path, pastName(path, 2, style), style);
    }
    if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':') {
        // "C:\a" has a root of 3, "C:a" one of 2.
        return sep(2) ? 3 : 2;
    }
    return sep(0) ? 1 : 0;
}

}  // namespace

bool separatesAt(const std::string& path, std::size_t at, PathStyle style) {
    return at < path.size() && separates(path[at], path, style);
}

std::size_t rootLength(const std::string& path, PathStyle style) {
    if (windows(style)) {
        return windowsRoot(path);
    }
    return !path.empty() && path[0] == '/' ? 1 : 0;
}

// Scans back from the end but never into the root, so "/" gives 1 and "a/b/" gives 4, both with an
// empty last name. The folder part keeps its separator, so folder part and last name together are
// the path again.
std::size_t nameStart(const std::string& path, PathStyle style) {
    const std::size_t root = rootLength(path, style);
    for (std::size_t i = path.size(); i > root; --i) {
        if (separates(path[i - 1], path, style)) {
            return i;
        }
    }
    return root;
}

std::string lastName(const std::string& path, PathStyle style) { return path.substr(nameStart(path, style)); }

std::string folderPart(const std::string& path, PathStyle style) { return path.substr(0, nameStart(path, style)); }

std::string joinPath(const std::string& folder, const std::string& name, PathStyle style) {
    // The empty test comes first, as back() needs a character.
    if (folder.empty() || separates(folder.back(), folder, style)) {
        return folder + name;
    }
    if (!windows(style)) {
        return folder + "/" + name;
    }
    if (folder.size() == 2 && folder[1] == ':' && isLetter(folder[0])) {
        return folder + name;  // "C:a.png": in drive C's current folder
    }
    // Takes up the folder's own last separator: "C:/x" and "a" give "C:/x/a", while "out" has none
    // and gives "out\a".
    char separator = '\\';
    for (std::size_t i = folder.size(); i > 0; --i) {
        if (separates(folder[i - 1], folder, style)) {
            separator = folder[i - 1];
            break;
        }
    }
    return folder + separator + name;
}

std::size_t extensionStart(const std::string& path, PathStyle style) {
    const std::size_t start = nameStart(path, style);
    const std::size_t dot = path.rfind('.');
    // The index is the dot's own: 5 in "a.tar.gz". A dot in a folder's name, or one that starts
    // the last name as in ".profile", makes no extension.
    return dot == std::string::npos || dot <= start ? std::string::npos : dot;
}

}  // namespace tarnpcx::platform
