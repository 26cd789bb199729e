#ifndef TARNPCX_TOOL_MODULE_LOCATOR_H
#define TARNPCX_TOOL_MODULE_LOCATOR_H

// Finding the reader module to load.

#include <string>

namespace tarnpcx {

struct ModuleLocation {
    std::string path;   // set when found
    std::string error;  // set when not
};

// The reader module to load: the path given on the command line, else
// $TARNPCX_MODULE, else the first existing of the module beside the tool,
// the installed module relative to the tool, the build tree's module and
// the installed module. A path the user named is used as it is, never
// replaced by a fallback.
ModuleLocation locateModule(const std::string& commandLinePath);

}  // namespace tarnpcx

#endif
