// Which reader module the tool loads, tried in a fixed order so that a
// user's choice always wins and a build tree runs without installing.

#include "cli/ModuleLocator.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/Process.h"

namespace tarnpcx {

namespace fs = std::filesystem;

namespace {

bool isFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// A folder named is where the module lies, under its own file name.
ModuleLocation named(const std::string& path, const char* source) {
    std::error_code ec;
    if (fs::is_directory(fs::u8path(path), ec)) {
        const fs::path inside = fs::u8path(path) / TARNPCX_MODULE_FILE_NAME;
        if (!isFile(inside)) {
            return {"", std::string("the folder ") + path + " (from " + source + ") holds no " +
                            TARNPCX_MODULE_FILE_NAME};
        }
        return {inside.u8string(), ""};
    }
    if (!isFile(fs::u8path(path))) {
        return {"", std::string("module ") + path + " (from " + source + ") does not exist"};
    }
    return {path, ""};
}

fs::path toolFolder() {
    const std::string self = platform::executablePath();
    return self.empty() ? fs::path() : fs::u8path(self).parent_path();
}

}  // namespace

ModuleLocation locateModule(const std::string& commandLinePath) {
    if (!commandLinePath.empty()) {
        return named(commandLinePath, "--module");
    }
    const std::string fromEnvironment = platform::environmentVariable("TARNPCX_MODULE");
    if (!fromEnvironment.empty()) {
        return named(fromEnvironment, "TARNPCX_MODULE");
    }
    std::vector<fs::path> candidates;
    const fs::path folder = toolFolder();
#if TARNPCX_MODULE_BESIDE_TOOL_ONLY
    // An unzipped folder: the module lies beside the tool or nowhere; the
    // build's own paths mean nothing on the user's machine.
    if (!folder.empty() && isFile(folder / TARNPCX_MODULE_FILE_NAME)) {
        return {(folder / TARNPCX_MODULE_FILE_NAME).u8string(), ""};
    }
    return {"", std::string("cannot find the reader module: ") + TARNPCX_MODULE_FILE_NAME + " is not beside " +
                    fs::u8path(platform::executablePath()).filename().u8string() +
                    " (give it with --module PATH, or set TARNPCX_MODULE=PATH)"};
#endif
    if (!folder.empty()) {
        candidates.push_back(folder / TARNPCX_MODULE_FILE_NAME);
        candidates.push_back(folder / TARNPCX_INSTALLED_MODULE_DIR_FROM_TOOL / TARNPCX_MODULE_FILE_NAME);
    }
    candidates.emplace_back(TARNPCX_BUILD_MODULE_PATH);
    candidates.emplace_back(TARNPCX_INSTALL_MODULE_PATH);
    std::string tried;
    for (const fs::path& candidate : candidates) {
        if (isFile(candidate)) {
            return {candidate.lexically_normal().u8string(), ""};
        }
        tried += (tried.empty() ? "" : ", ") + candidate.lexically_normal().u8string();
    }
    return {"", "cannot find the reader module (tried " + tried + "); give it with --module PATH"};
}

}  // namespace tarnpcx
