#include "ModuleLoader.h"

#include <dlfcn.h>

namespace hostkit {

namespace {
std::string lastLoaderError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown loader error";
}
}  // namespace

ModuleLoader::~ModuleLoader() { unload(); }

bool ModuleLoader::load(const std::string& path) {
    unload();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        error_ = "cannot load module " + path + ": " + lastLoaderError();
        return false;
    }
    identify_ = reinterpret_cast<TarnModuleIdentifyFn>(dlsym(handle_, "moduleIdentify"));
    newAnalyzer_ = reinterpret_cast<TarnNewAnalyzerFn>(dlsym(handle_, "newTarnFileAnalyzer"));
    if (identify_ == nullptr || newAnalyzer_ == nullptr) {
        error_ = "module " + path + " lacks the entry point " +
                 (identify_ == nullptr ? "moduleIdentify" : "newTarnFileAnalyzer");
        unload();
        return false;
    }
    error_.clear();
    return true;
}

void ModuleLoader::unload() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
    handle_ = nullptr;
    identify_ = nullptr;
    newAnalyzer_ = nullptr;
}

}  // namespace hostkit
