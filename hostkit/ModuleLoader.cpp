#include "ModuleLoader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hostkit {

namespace {

// The platform's loader: the module is a plug-in, never linked.
void* loadModule(const std::string& path) {
#if defined(_WIN32)
    return LoadLibraryA(path.c_str());
#else
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

template <class Function>
Function moduleFunction(void* module, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<Function>(
        reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(module), name)));
#else
    return reinterpret_cast<Function>(dlsym(module, name));
#endif
}

void unloadModule(void* module) {
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
}

std::string lastLoaderError() {
#if defined(_WIN32)
    return "Windows error " + std::to_string(GetLastError());
#else
    const char* text = dlerror();
    return text != nullptr ? text : "unknown loader error";
#endif
}

}  // namespace

ModuleLoader::~ModuleLoader() { unload(); }

bool ModuleLoader::load(const std::string& path) {
    unload();
    handle_ = loadModule(path);
    if (handle_ == nullptr) {
        error_ = "cannot load module " + path + ": " + lastLoaderError();
        return false;
    }
    identify_ = moduleFunction<TarnModuleIdentifyFn>(handle_, "moduleIdentify");
    newAnalyzer_ = moduleFunction<TarnNewAnalyzerFn>(handle_, "newTarnFileAnalyzer");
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
        unloadModule(handle_);
    }
    handle_ = nullptr;
    identify_ = nullptr;
    newAnalyzer_ = nullptr;
}

}  // namespace hostkit
