// The module's only exported symbols.
#include "ModuleExports.h"
#include "ModuleTexts.h"
#include "PcxFileAnalyzer.h"

#if defined(_WIN32)
// C linkage keeps the names unmangled, so hosts can look them up as written.
#define TARNPCX_EXPORT extern "C" __declspec(dllexport)
#else
#define TARNPCX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

TARNPCX_EXPORT const char* moduleIdentify(int32_t which) {
    switch (which) {
        case 0:
            return kModuleServiceName;
        case 1:
            return kModuleReaderName;
        default:
            return nullptr;
    }
}

// Each call makes a new analyzer; the host releases it before unloading the module.
TARNPCX_EXPORT TarnFileAnalyzer* newTarnFileAnalyzer() { return moduleNew<PcxFileAnalyzer>(); }
