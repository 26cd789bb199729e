#ifndef TARNPCX_TOOL_USAGE_NOTES_H
#define TARNPCX_TOOL_USAGE_NOTES_H

#include <string>

namespace tarnpcx {

// The close of --help: where the module is found, how output is kept safe
// and the exit status, in the terms of the system the tool was built for.
std::string usageNotes();

}  // namespace tarnpcx

#endif
