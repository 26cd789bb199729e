#ifndef TARNPCX_TOOL_INFO_REPORT_H
#define TARNPCX_TOOL_INFO_REPORT_H

// info's report of one picture, as text or JSON.

#include <string>

#include "image/ImageSource.h"

namespace tarnpcx {

// What `info` says about one file it has tried to open: an aligned block of
// "name  value" lines, or one JSON object on one line. A file that did not
// open reports only whether it was recognised and why it failed.
// `page` is the page of a DCX container (0 for a PCX file) and `pages` the
// container's count; `showPalette` adds the colour table.
struct InfoContext {
    int32_t page = 0;
    int32_t pages = 0;
    bool showPalette = false;
};
std::string infoText(const std::string& path, OpenOutcome outcome, const ImageSource& image,
                     const InfoContext& context = {});
std::string infoJson(const std::string& path, OpenOutcome outcome, const ImageSource& image,
                     const InfoContext& context = {});

// The line that heads a DCX container's pages in text.
std::string containerText(const std::string& path, int32_t pages);

}  // namespace tarnpcx

#endif
