// The small pieces of wording every report uses.

#include "text/Text.h"

#include <cstdio>

namespace tarnpcx {

namespace {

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
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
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

}  // namespace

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

std::string lowerCase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return text;
}

namespace {

bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// \n as ls writes it inside $'...': the usual letters, else three octal digits.
std::string controlEscape(char c) {
    switch (c) {
        case '\a': return "\\a";
        case '\b': return "\\b";
        case '\t': return "\\t";
        case '\n': return "\\n";
        case '\v': return "\\v";
        case '\f': return "\\f";
        case '\r': return "\\r";
        default: break;
    }
    char text[8];
    std::snprintf(text, sizeof text, "\\%03o", static_cast<unsigned>(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string escapedName(const std::string& name) {
    bool control = false;
    for (const char c : name) {
        control = control || isControl(c);
    }
    if (!control) {
        return name;
    }
    // Runs of plain characters in '...', runs of control characters in
    // $'...'; ls leads with a quote even when the name starts with a control.
    std::string out = isControl(name[0]) ? "''" : "";
    for (std::size_t at = 0; at < name.size();) {
        const bool run = isControl(name[at]);
        out += run ? "$'" : "'";
        for (; at < name.size() && isControl(name[at]) == run; ++at) {
            if (run) {
                out += controlEscape(name[at]);
            } else {
                out += name[at] == '\'' ? "'\\''" : std::string(1, name[at]);
            }
        }
        out += "'";
    }
    return out;
}

std::string oneLine(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += isControl(c) ? controlEscape(c) : std::string(1, c);
    }
    return out;
}

}  // namespace tarnpcx
