// Loading the module and finding its entry points, on Linux and Windows.

#include "ModuleLoader.h"

#if defined(_WIN32)
#include <windows.h>

#include "WindowsError.h"
#else
#include <dlfcn.h>
#endif

namespace hostkit {

namespace {

// The platform's loader: the module is a plug-in, never linked. On Windows
// the path is UTF-8, as every name the tool handles.
void* loadModule(const std::string& path) {
#if defined(_WIN32)
    // The length is passed explicitly, so the conversion neither needs nor writes a terminating
    // null; the first call only counts the wide characters, and the wstring supplies the
    // terminator that LoadLibraryW reads up to.
    const int size = static_cast<int>(path.size());
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, path.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.data(), size, wide.data(), static_cast<int>(wide.size()));
    return LoadLibraryW(wide.c_str());
#else
    // RTLD_NOW resolves every function symbol here, so a module with an unmet dependency fails in
    // load() with a message rather than at some later call. RTLD_LOCAL keeps its symbols from
    // satisfying those of libraries loaded afterwards.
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

// Must run straight after the failed call: both platforms keep only the latest error, and dlerror
// also clears it on reading, so a second call would return null.
std::string lastLoaderError() {
#if defined(_WIN32)
    const DWORD error = GetLastError();
    if (error == ERROR_BAD_EXE_FORMAT) {
        return "it is not a DLL for this program's processor (a 32-bit x86 module does not load into a 64-bit "
               "x64 program, nor the other way round)";
    }
    return windowsErrorText(error);
#else
    const char* text = dlerror();
    return text != nullptr ? text : "unknown loader error";
#endif
}

}  // namespace

ModuleLoader::~ModuleLoader() { unload(); }

bool ModuleLoader::load(const std::string& path) {
    // The old module goes first, even if the new one then fails to load, so entry points fetched
    // before this call must not be used after it.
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
        // Unloading comes after the message is built, because it nulls identify_: done earlier, a
        // module lacking only newTarnFileAnalyzer would be reported as lacking moduleIdentify.
        unload();
        return false;
    }
    error_.clear();
    return true;
}

// Does nothing harmful when repeated or when nothing is loaded, which load() and the destructor
// rely on. Objects the module made must be gone by now, as their code is unmapped with it.
void ModuleLoader::unload() {
    if (handle_ != nullptr) {
        unloadModule(handle_);
    }
    handle_ = nullptr;
    identify_ = nullptr;
    newAnalyzer_ = nullptr;
}

}  // namespace hostkit
