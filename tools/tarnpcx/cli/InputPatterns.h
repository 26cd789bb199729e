#ifndef TARNPCX_TOOL_INPUT_PATTERNS_H
#define TARNPCX_TOOL_INPUT_PATTERNS_H

// Wildcards in the input files, where the system leaves them to the tool.

#include <string>

#include "options/Options.h"

namespace tarnpcx {

// Replaces each input that is a pattern (platform::filesMatching) by the
// files it matches; outputs stay as given. Empty, or why the command
// cannot run: a pattern that matches nothing, or several files for the
// one input of `convert IN OUT`.
std::string expandInputPatterns(Options& options);

}  // namespace tarnpcx

#endif
