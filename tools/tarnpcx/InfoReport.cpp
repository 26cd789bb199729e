/*
 * Turns the outcome of opening one file into an aligned text block or a one-line JSON object. Both
 * come from the same ordered list: fields() gathers each value once, with its text form and its
 * ready-encoded JSON form, and infoText and infoJson only lay that list out. For a file that did
 * not open, the list ends early with the error. The text form treats the first entry and entries
 * without a label specially, so the order and labels chosen in fields() matter to it.
 */
#include "InfoReport.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace tarnpcx {

namespace {

struct Field {
    std::string key;        // JSON name
    std::string label;      // text label
    std::string json;       // JSON value, already encoded
    std::string text;       // text value
};

// The length of a UTF-8 sequence starting at `text[at]`, or 0 when the
// bytes there are not one (overlong forms and surrogates included).
std::size_t utf8SequenceAt(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would be an overlong form, and after 0xED one above
        // 0x9F would make a surrogate: ED A0 80 gives 0.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After 0xF0 the second byte starts at 0x90 to shut out overlong forms; after 0xF4 it
        // stops at 0x8F, because U+10FFFF is the last code point.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size test comes first, so a sequence cut off by the end of the string is turned down
    // before its second byte is read.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// A JSON string; bytes that are not UTF-8 (a file name may hold any) become
// U+FFFD, one for each, so that every line parses.
std::string jsonString(const std::string& value) {
    std::string out = "\"";
    for (std::size_t i = 0; i < value.size();) {
        const char c = value[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else if (byte >= 0x80) {
            const std::size_t length = utf8SequenceAt(value, i);
            out += length == 0 ? "\\ufffd" : value.substr(i, length);
            i += length == 0 ? 1 : length;
            continue;
        } else {
            out += c;
        }
        ++i;
    }
    return out + "\"";
}

// The number goes into the JSON bare, while the text may add a meaning: 2 with "RGB" is 2 in JSON
// and "2 (RGB)" in text.
Field numberField(std::string key, std::string label, int64_t value, std::string meaning = "") {
    std::string text = std::to_string(value);
    if (!meaning.empty()) {
        text += " (" + meaning + ")";
    }
    return {std::move(key), std::move(label), std::to_string(value), std::move(text)};
}

// The text form keeps the value's bytes as they are; only the JSON form is quoted and escaped.
Field textField(std::string key, std::string label, const std::string& value) {
    return {std::move(key), std::move(label), jsonString(value), value};
}

std::string photometricName(int64_t photometric) {
    switch (photometric) {
        case 1:
            return "black is zero";
        case 2:
            return "RGB";
        case 3:
            return "palette";
        default:
            return "unknown";
    }
}

// Only version 5 files carry a colour table the reader takes; the others
// get the built-in one, whatever the kind tag says (it stays 1 for three
// planes).
constexpr uint8_t kVersionWithPalette = 5;
constexpr int64_t kBuiltInPaletteKind = 2;

std::string paletteKindName(int64_t kind, bool hasColorMap, uint8_t version) {
    if (!hasColorMap) {
        return "no colour map";
    }
    // Kind 1 is thus reported as built-in for a version 3 file but as from the file for version 5;
    // kind 2 is built-in for both.
    return kind == kBuiltInPaletteKind || version != kVersionWithPalette ? "built-in 16 colours" : "from the file";
}

std::string kindName(const ImageSource& image) {
    switch (image.rowKind()) {
        case RowKind::Monochrome:
            return "monochrome";
        case RowKind::Rgb:
            return "24-bit RGB";
        case RowKind::Indexed:
            return std::to_string(image.colours()) + " colours";
        case RowKind::NoPixels:
            break;
    }
    return "no pixels";
}

std::vector<Field> fields(const std::string& path, OpenOutcome outcome, const ImageSource& image) {
    std::vector<Field> out;
    out.push_back(textField("file", "file", path));
    // A refused file still counts as recognised; an unreadable one does not.
    const bool recognised = outcome == OpenOutcome::Refused || outcome == OpenOutcome::Opened;
    out.push_back({"recognised", "recognised", recognised ? "true" : "false", recognised ? "yes, PCX" : "no"});
    const bool opened = outcome == OpenOutcome::Opened;
    out.push_back({"opened", "opened", opened ? "true" : "false", opened ? "yes" : "no"});
    // The header facts and attributes are consulted only past this return, so a failed open never
    // reports their default values.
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
    if (a.hasStripByteCount) {
        out.push_back(numberField("stripByteCount", "strip byte count", a.stripByteCount));
    } else {
        // Stays in the list so that the JSON of an opened file has this key either way; the empty
        // label makes infoText skip it.
        out.push_back({"stripByteCount", "", "null", ""});
    }
    return out;
}

}  // namespace

std::string infoText(const std::string& path, OpenOutcome outcome, const ImageSource& image) {
    const std::vector<Field> all = fields(path, outcome, image);
    // At least as wide as an opened file's longest label, so that the
    // blocks of failed files line up with the others.
    std::size_t widest = sizeof "samples per pixel" - 1;
    for (const Field& field : all) {
        // No label can then be longer than `widest`, so the unsigned subtraction for the padding
        // below cannot wrap.
        widest = std::max(widest, field.label.size());
    }
    std::string out = path + "\n";
    // Entry 0 is the path, which already stands as the heading line.
    for (std::size_t i = 1; i < all.size(); ++i) {
        if (all[i].label.empty()) {
            continue;  // not offered
        }
        // With `widest` at 17, "width" is followed by 17 - 5 + 2 = 14 spaces, which puts its value
        // in the same column as the others.
        out += "  " + all[i].label + std::string(widest - all[i].label.size() + 2, ' ') + all[i].text + "\n";
    }
    return out;
}

std::string infoJson(const std::string& path, OpenOutcome outcome, const ImageSource& image) {
    std::string out = "{";
    for (const Field& field : fields(path, outcome, image)) {
        // Anything beyond the opening brace means a field has gone before, so a comma is due.
        out += (out.size() > 1 ? "," : "") + jsonString(field.key) + ":" + field.json;
    }
    return out + "}\n";
}

}  // namespace tarnpcx
