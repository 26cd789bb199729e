// What info says about a picture, as aligned text or one JSON line.

#include "commands/InfoReport.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "text/Text.h"
#include "PcxFormat.h"

namespace tarnpcx {

namespace {

// Turns what is known of one picture into an ordered list of fields, then prints that list as
// aligned text or as a single JSON line. Both forms come from the same list, so a field added to
// it shows up in each, in the order it was pushed. Values are encoded for JSON when a field is
// built, and the printing code only joins them. The file name has to be the first field, because
// the text form uses the path as its heading and skips that entry. A picture that did not open
// yields a short list ending in its error.
struct Field {
    // Also how infoText finds the page field, which it leaves out of the listing.
    std::string key;        // JSON name
    // Empty for a field that belongs in the JSON only; infoText passes over it.
    std::string label;      // text label
    // Copied into the line verbatim, so it must be a complete JSON value: a number, a quoted
    // string, an array, true, false or null.
    std::string json;       // JSON value, already encoded
    // May span several lines, as a palette's does.
    std::string text;       // text value
};

// The meaning reaches the text form only, and JSON keeps the bare number. Value 7 with meaning
// "unknown" gives the text "7 (unknown)" and the JSON 7.
Field numberField(std::string key, std::string label, int64_t value, std::string meaning = "") {
    std::string text = std::to_string(value);
    if (!meaning.empty()) {
        text += " (" + meaning + ")";
    }
    return {std::move(key), std::move(label), std::to_string(value), std::move(text)};
}

Field textField(std::string key, std::string label, const std::string& value) {
    return {std::move(key), std::move(label), jsonString(value), value};
}

// A value outside the three known ones is not an error: the field still shows its number, with
// "unknown" beside it.
std::string photometricName(int64_t photometric) {
    switch (photometric) {
        case kPhotometricBlackIsZero:
            return "black is zero";
        case kPhotometricRgb:
            return "RGB";
        case kPhotometricPalette:
            return "palette";
        default:
            return "unknown";
    }
}

// Only version 5 files carry a colour table the reader takes; the others
// get the built-in one, whatever the kind tag says (it stays 1 for three
// planes).
using pcxformat::kVersionWithPalette;
constexpr int64_t kBuiltInPaletteKind = 2;

// The missing colour map is tested first, as the kind says nothing useful without one. After that,
// kind 1 reads "from the file" only when the version is the one with a palette; with any other
// version it reads as built-in.
std::string paletteKindName(int64_t kind, bool hasColorMap, uint8_t version) {
    if (!hasColorMap) {
        return "no colour map";
    }
    return kind == kBuiltInPaletteKind || version != kVersionWithPalette ? "built-in 16 colours" : "from the file";
}

std::string kindName(const ImageSource& image) {
    switch (image.rowKind()) {
        case RowKind::Monochrome:
            return "monochrome";
        case RowKind::Rgb:
            return "24-bit RGB";
        case RowKind::Indexed:
            return std::to_string(image.colors()) + " colours";
        case RowKind::NoPixels:
            break;
    }
    return "no pixels";
}

// Reads three bytes from `rgb`. The buffer fits exactly: "#", six hex digits and the terminator
// make 8, and a byte never needs more than two digits.
std::string hexColor(const uint8_t* rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return text;
}

// The first `count` entries of a table: JSON [[r,g,b],...] and one text
// line per entry.
Field paletteField(std::string key, std::string label, const uint8_t* table, int32_t count) {
    // A count of 0 gives "[]" and "0 entries" without touching the table.
    std::string json = "[";
    std::string text = std::to_string(count) + (count == 1 ? " entry" : " entries");
    for (int32_t i = 0; i < count; ++i) {
        // Entries are three bytes each, so the table must hold at least 3 * count bytes; nothing
        // here checks that.
        const uint8_t* rgb = table + 3 * i;
        json += (i == 0 ? "[" : ",[") + std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," +
                std::to_string(rgb[2]) + "]";
        // The index and its padding fill four columns, which keeps the colours aligned: 7 gets
        // three spaces, 42 two and 200 one.
        text += "\n" + std::string(6, ' ') + std::to_string(i) + std::string(i < 10 ? 3 : (i < 100 ? 2 : 1), ' ') +
                hexColor(rgb);
    }
    return {std::move(key), std::move(label), json + "]", text};
}

// Builds the list both output forms share. The order of the pushes is the order of the output.
std::vector<Field> fields(const std::string& path, OpenOutcome outcome, const ImageSource& image,
                          const InfoContext& context) {
    std::vector<Field> out;
    out.push_back(textField("file", "file", path));
    // Page 0 means the picture is not reported as a page of a container, and then both keys are
    // absent. The page total has an empty label, so only JSON carries it.
    if (context.page != 0) {
        out.push_back(numberField("page", "page", context.page));
        out.push_back(numberField("pages", "", context.pages));
    }
    const bool forVersion = image.unrecognisedForVersion();
    // A refused picture still counts as recognised: it was taken as PCX but did not open. One
    // unrecognised for its version counts as not recognised even if it was opened, so "recognised"
    // false can stand beside "opened" true.
    const bool recognised = !forVersion && (outcome == OpenOutcome::Refused || outcome == OpenOutcome::Opened);
    std::string recognisedText = recognised ? "yes, PCX" : "no";
    if (forVersion) {
        recognisedText = "no, for its version byte " + std::to_string(image.facts().header().version) + " alone" +
                         (image.openedDespiteVersion() ? "; opened anyway" : "");
    }
    out.push_back({"recognised", "recognised", recognised ? "true" : "false", recognisedText});
    const bool opened = outcome == OpenOutcome::Opened;
    out.push_back({"opened", "opened", opened ? "true" : "false", opened ? "yes" : "no"});
    // Everything further down describes an opened picture, so the list ends here for the others. A
    // reader of the JSON must expect those keys to be missing.
    if (!opened) {
        out.push_back(textField("error", "error", image.error()));
        return out;
    }
    const PcxHeader header = image.facts().header();
    const ImageAttributes& a = image.attributes();
    out.push_back(numberField("version", "version", header.version));
    out.push_back(textField("layout", "layout", describeLayout(header.bitsPerPlane, header.planes) + ", " + kindName(image)));
    out.push_back(numberField("width", "width", a.width));
    out.push_back(numberField("height", "height", a.height));
    out.push_back(numberField("bitsPerSample", "bits per sample", a.bitsPerSample));
    out.push_back(numberField("samplesPerPixel", "samples per pixel", a.samplesPerPixel));
    out.push_back(numberField("photometric", "photometric", a.photometric, photometricName(a.photometric)));
    out.push_back(textField("compression", "compression", a.compression));
    out.push_back(numberField("paletteKind", "palette kind", a.paletteKind,
                         paletteKindName(a.paletteKind, image.colorMap() != nullptr, header.version)));
    // The key is present for every opened picture, with null when there is no count. The empty
    // label drops that null from the text form.
    if (a.hasStripByteCount) {
        out.push_back(numberField("stripByteCount", "strip byte count", a.stripByteCount));
    } else {
        out.push_back({"stripByteCount", "", "null", ""});
    }
    // The check only adds a remark to the text. JSON gets the two header values either way,
    // without a sign that they look unreal.
    const bool realResolution = resolutionLooksReal(header.hDpi, header.vDpi);
    out.push_back({"dpi", "resolution",
                   "[" + std::to_string(header.hDpi) + "," + std::to_string(header.vDpi) + "]",
                   std::to_string(header.hDpi) + " x " + std::to_string(header.vDpi) + " dpi" +
                       (realResolution ? "" : " (not a device's; PNG output leaves it out)")});
    const bool indexed = image.rowKind() == RowKind::Indexed;
    if (indexed) {
        const std::string version = "version " + std::to_string(header.version);
        switch (image.paletteSource()) {
            case PaletteSource::Header:
                out.push_back({"colours", "colours shown", "\"header\"",
                               "the header's " + std::to_string(image.colors()) + " (" + version +
                                   "; --palette builtin shows the module's)"});
                break;
            case PaletteSource::Trailer:
                out.push_back({"colours", "colours shown", "\"trailer\"",
                               "the file's 256-colour trailer (" + version +
                                   "; --palette builtin shows the module's)"});
                break;
            case PaletteSource::Module:
                out.push_back({"colours", "colours shown", "\"module\"", "the module's table"});
                break;
        }
    }
    // Without showPalette the key is absent; with it, null says that the pixels use no palette.
    if (context.showPalette) {
        if (indexed) {
            out.push_back(paletteField("palette", "palette", image.colorMap(), image.colors()));
            // The picture's own table follows the colour map under a key that names where it came
            // from. When the source is the module's table there is no second one to list.
            if (image.paletteSource() == PaletteSource::Header) {
                out.push_back(paletteField("headerPalette", "header palette", image.palette(), image.colors()));
            } else if (image.paletteSource() == PaletteSource::Trailer) {
                out.push_back(paletteField("trailerPalette", "trailer palette", image.palette(), image.colors()));
            }
        } else {
            out.push_back({"palette", "palette", "null", "none the pixels use"});
        }
    }
    return out;
}

}  // namespace

// The spacing after "container" matches infoText's narrowest layout: the 9-letter label and 10
// spaces fill the same 19 columns as a 17-letter label and 2 spaces.
std::string containerText(const std::string& path, int32_t pages) {
    return escapedName(path) + "\n  container          DCX, " + std::to_string(pages) + (pages == 1 ? " page\n" : " pages\n");
}

std::string infoText(const std::string& path, OpenOutcome outcome, const ImageSource& image,
                     const InfoContext& context) {
    const std::vector<Field> all = fields(path, outcome, image, context);
    // At least as wide as an opened file's longest label, so that the
    // blocks of failed files line up with the others.
    std::size_t widest = sizeof "samples per pixel" - 1;
    for (const Field& field : all) {
        widest = std::max(widest, field.label.size());
    }
    std::string out = escapedName(path) + (context.page != 0 ? " page " + std::to_string(context.page) : "") + "\n";
    // Starts at 1 because entry 0 is the file name, already in the heading.
    for (std::size_t i = 1; i < all.size(); ++i) {
        if (all[i].key == "page") {
            continue;  // in the heading
        }
        if (all[i].label.empty()) {
            continue;  // not offered
        }
        // Pads each label to the widest plus two. With a widest label of 17, "width" gets 14
        // spaces.
        out += "  " + all[i].label + std::string(widest - all[i].label.size() + 2, ' ') + all[i].text + "\n";
    }
    return out;
}

// Unlike the text form, this keeps every field, including those with an empty label.
std::string infoJson(const std::string& path, OpenOutcome outcome, const ImageSource& image,
                     const InfoContext& context) {
    std::string out = "{";
    for (const Field& field : fields(path, outcome, image, context)) {
        // The line holds just "{" before the first field, so a size above 1 means a comma is due.
        out += (out.size() > 1 ? "," : "") + jsonString(field.key) + ":" + field.json;
    }
    return out + "}\n";
}

}  // namespace tarnpcx
