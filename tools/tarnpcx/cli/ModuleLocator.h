#ifndef TARNPCX_TOOL_MODULE_LOCATOR_H
#define TARNPCX_TOOL_MODULE_LOCATOR_H

// Finding the reader module to load.

#include <string>

#include "ModuleSearch.h"

namespace tarnpcx {

using hostkit::ModuleLocation;

// The reader module to load: the path given on the command line, else
// $TARNPCX_MODULE, else the first existing of the module beside the tool,
// the installed module relative to the tool, the build tree's module and
// the installed module (hostkit's rule).
ModuleLocation locateModule(const std::string& commandLinePath);

}  // namespace tarnpcx

#endif
