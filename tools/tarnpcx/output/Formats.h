#ifndef TARNPCX_TOOL_FORMATS_H
#define TARNPCX_TOOL_FORMATS_H

// The formats convert writes, by name and extension.

#include <string>
#include <vector>

namespace tarnpcx {

// What `convert` writes. Pnm and Pam pick the smallest netpbm kind that
// holds the picture: bitmap, greymap or pixmap. Pcx writes a PCX file in
// the layout of the one read (see PcxRowWriter), or of a picture's colours.
enum class OutputFormat { Png, Pbm, Pgm, Ppm, Pnm, Pam, Pcx };

// "png", "pbm", "pgm", "ppm", "pnm", "pam", "pcx", in any case; false for others.
bool outputFormatNamed(const std::string& name, OutputFormat& format);
// From the extension of `path`; false when it has none of those.
bool outputFormatOfPath(const std::string& path, OutputFormat& format);
// Whether `path` ends in .dcx, in any case: the name pack writes.
bool isDcxName(const std::string& path);
// The format's name, which is also its extension.
const char* outputFormatName(OutputFormat format);
// Every format's name, in the order of the help text.
std::vector<std::string> outputFormatNames();

}  // namespace tarnpcx

#endif
