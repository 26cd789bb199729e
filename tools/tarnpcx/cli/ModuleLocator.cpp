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
    const std::string self = platform::executablePath();
    if (!self.empty()) {
        const fs::path folder = fs::u8path(self).parent_path();
        search.places.push_back((folder / TARNPCX_MODULE_FILE_NAME).u8string());
        search.places.push_back(
            (folder / TARNPCX_INSTALLED_MODULE_DIR_FROM_TOOL / TARNPCX_MODULE_FILE_NAME).u8string());
    }
    search.places.emplace_back(TARNPCX_BUILD_MODULE_PATH);
    search.places.emplace_back(TARNPCX_INSTALL_MODULE_PATH);
    search.hint = "; give it with --module PATH";
    return hostkit::locateModule(search);
}

}  // namespace tarnpcx
