#ifndef TARNPCX_HOSTKIT_MODULE_LOADER_H
#define TARNPCX_HOSTKIT_MODULE_LOADER_H

// Loading the reader module at run time, as a host does.

#include <string>

#include "TarnFileAnalyzer.h"

namespace hostkit {

// Loads a reader module at run time and finds its two entry points, the way
// a host does. Unloads the module when destroyed.
class ModuleLoader {
public:
    ModuleLoader() = default;
    ~ModuleLoader();
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    // False with error() saying what is missing when the file or a symbol is absent.
    bool load(const std::string& path);
    void unload();

    bool loaded() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }

    TarnModuleIdentifyFn moduleIdentify() const { return identify_; }
    TarnNewAnalyzerFn newAnalyzer() const { return newAnalyzer_; }

private:
    void* handle_ = nullptr;
    TarnModuleIdentifyFn identify_ = nullptr;
    TarnNewAnalyzerFn newAnalyzer_ = nullptr;
    std::string error_;
};

}  // namespace hostkit

#endif
