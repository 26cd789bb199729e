#ifndef TARNPCX_TOOL_INFO_REPORT_H
#define TARNPCX_TOOL_INFO_REPORT_H

#include <string>

#include "ImageSource.h"

namespace tarnpcx {

// What `info` says about one file it has tried to open: an aligned block of
// "name  value" lines, or one JSON object on one line. A file that did not
// open reports only whether it was recognised and why it failed.
std::string infoText(const std::string& path, OpenOutcome outcome, const ImageSource& image);
std::string infoJson(const std::string& path, OpenOutcome outcome, const ImageSource& image);

}  // namespace tarnpcx

#endif
