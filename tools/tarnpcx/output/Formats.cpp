// The output formats by name and extension.

#include "output/Formats.h"

#include <cctype>

#include "platform/Paths.h"
#include "text/Text.h"

namespace tarnpcx {

namespace {

// Maps output formats to their names and back through one table, kFormats. outputFormatOfPath()
// cuts the extension off a path and leaves the lookup to outputFormatNamed(); isDcxName() does its
// own check, as dcx is not in the table.
struct FormatName {
    OutputFormat format;
    const char* name;
};
constexpr FormatName kFormats[] = {
    {OutputFormat::Png, "png"}, {OutputFormat::Pbm, "pbm"}, {OutputFormat::Pgm, "pgm"},
    {OutputFormat::Ppm, "ppm"}, {OutputFormat::Pnm, "pnm"}, {OutputFormat::Pam, "pam"},
    {OutputFormat::Pcx, "pcx"},
};

}  // namespace

bool outputFormatNamed(const std::string& name, OutputFormat& format) {
    const std::string lower = lowerCase(name);
    for (const FormatName& entry : kFormats) {
        if (lower == entry.name) {
            format = entry.format;
            return true;
        }
    }
    return false;
}

bool outputFormatOfPath(const std::string& path, OutputFormat& format) {
    const std::size_t dot = path.rfind('.');
    // A dot before the file name belongs to a directory: "scans.png/page" has no extension.
    if (dot == std::string::npos || dot < platform::nameStart(path)) {
        return false;
    }
    return outputFormatNamed(path.substr(dot + 1), format);
}

bool isDcxName(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    // The dot and three letters make 4: "a/b.dcx" has 7 characters and its dot at 3.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || path.size() - dot != 4) {
        return false;
    }
    std::string extension = path.substr(dot + 1);
    // tolower() is undefined for negative values other than EOF, and a plain char may be negative.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "dcx";
}

const char* outputFormatName(OutputFormat format) {
    for (const FormatName& entry : kFormats) {
        if (entry.format == format) {
            return entry.name;
        }
    }
    // Reached by a value with no entry in kFormats.
    return "png";
}

std::vector<std::string> outputFormatNames() {
    std::vector<std::string> names;
    for (const FormatName& entry : kFormats) {
        names.push_back(entry.name);
    }
    return names;
}

}  // namespace tarnpcx
