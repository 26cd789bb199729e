// The places the tool looks for the reader module, in hostkit's order.

#include "cli/ModuleLocator.h"

#include <filesystem>

#include "platform/Process.h"

namespace tarnpcx {

namespace fs = std::filesystem;

ModuleLocation locateModule(const std::string& commandLinePath) {
    hostkit::ModuleSearch search;
    search.fileName = TARNPCX_MODULE_FILE_NAME;
    search.named = commandLinePath;
    search.namedSource = "--module";
    // Read as the platform reads it: on Windows a name beyond ASCII too.
    search.environment = platform::environmentVariable("TARNPCX_MODULE");
    search.environmentRead = true;
    const std::string self = platform::executablePath();
    const fs::path folder = self.empty() ? fs::path() : fs::u8path(self).parent_path();
    if (!folder.empty()) {
        search.places.push_back((folder / TARNPCX_MODULE_FILE_NAME).u8string());
    }
#if TARNPCX_MODULE_BESIDE_TOOL_ONLY
    // An unzipped folder: the module lies beside the tool or nowhere; the
    // build's own paths mean nothing on the user's machine.
    search.notFound = std::string("cannot find the reader module: ") + TARNPCX_MODULE_FILE_NAME + " is not beside " +
                      fs::u8path(self).filename().u8string() +
                      " (give it with --module PATH, or set TARNPCX_MODULE=PATH)";
#else
    if (!folder.empty()) {
        search.places.push_back((folder / TARNPCX_INSTALLED_MODULE_DIR_FROM_TOOL / TARNPCX_MODULE_FILE_NAME).u8string());
    }
    search.places.emplace_back(TARNPCX_BUILD_MODULE_PATH);
    search.places.emplace_back(TARNPCX_INSTALL_MODULE_PATH);
    search.hint = "; give it with --module PATH";
#endif
    return hostkit::locateModule(search);
}

}  // namespace tarnpcx
