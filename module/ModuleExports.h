#ifndef TARNPCX_MODULE_EXPORTS_H
#define TARNPCX_MODULE_EXPORTS_H

#include <cstdint>
#include <type_traits>

#include "TarnFileAnalyzer.h"

// The module's two exported entry points, declared once: ModuleEntry.cpp
// defines them, and programs that link the module's code call them directly.
// Hosts that load the module file reach them through the pointer types of
// TarnFileAnalyzer.h, which these declarations must match.
extern "C" {
const char* moduleIdentify(int32_t which);
TarnFileAnalyzer* newTarnFileAnalyzer();
}

static_assert(std::is_same<decltype(&moduleIdentify), TarnModuleIdentifyFn>::value,
              "moduleIdentify differs from what hosts call");
static_assert(std::is_same<decltype(&newTarnFileAnalyzer), TarnNewAnalyzerFn>::value,
              "newTarnFileAnalyzer differs from what hosts call");

#endif
