// Which reader module a host loads, tried in a fixed order so that a
// user's choice always wins and a build tree runs without installing.

#include "ModuleSearch.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace hostkit {

namespace fs = std::filesystem;

namespace {

bool isFile(const fs::path& path) {
    // The error_code overload makes a path that cannot be examined count as no file, where the
    // other overload would throw.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Fills exactly one of path and error, and never goes on to another place. With fileName
// "reader.so", the folder "build" gives "build/reader.so", while a path to a file comes back
// unchanged.
ModuleLocation named(const ModuleSearch& search, const std::string& path, const std::string& source) {
    std::error_code ec;
    if (fs::is_directory(fs::u8path(path), ec)) {
        const fs::path inside = fs::u8path(path) / search.fileName;
        if (!isFile(inside)) {
            return {"", "the folder " + path + " (from " + source + ") holds no " + search.fileName};
        }
        return {inside.u8string(), ""};
    }
    if (!isFile(fs::u8path(path))) {
        return {"", "module " + path + " (from " + source + ") does not exist"};
    }
    return {path, ""};
}

}  // namespace

ModuleLocation locateModule(const ModuleSearch& search) {
    if (!search.named.empty()) {
        return named(search, search.named, search.namedSource);
    }
    // Once the host has read the variable its answer stands, even when empty: an empty value moves
    // on to the places without consulting getenv.
    const char* read = search.environmentRead ? nullptr : std::getenv("TARNPCX_MODULE");
    // An unset variable must become "" here, since a std::string cannot be built from a null
    // pointer.
    const std::string fromEnvironment = search.environmentRead ? search.environment : read != nullptr ? read : "";
    if (!fromEnvironment.empty()) {
        return named(search, fromEnvironment, "TARNPCX_MODULE");
    }
    std::string tried;
    for (const std::string& place : search.places) {
        const fs::path candidate = fs::u8path(place);
        // Unlike a named path, a folder among the places is not looked into; it is listed as tried
        // and the next place gets its turn.
        if (isFile(candidate)) {
            return {candidate.lexically_normal().u8string(), ""};
        }
        tried += (tried.empty() ? "" : ", ") + candidate.lexically_normal().u8string();
    }
    if (!search.notFound.empty()) {
        return {"", search.notFound};
    }
    return {"", "cannot find the reader module (tried " + tried + ")" + search.hint};
}

}  // namespace hostkit
