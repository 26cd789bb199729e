// The words for PCX kinds and colours that options and messages use.

#include "colours/ColourWords.h"

#include <cctype>
#include <cstdio>

namespace tarnpcx {

namespace {

// Translates between the words a user types and the PCX kinds and colours the program works with,
// by walking two small constant tables. Kinds are matched exactly, while colours are matched in
// any letter case and may also be hex digits. Both look-ups leave the caller's variable untouched
// when they return false, so a default set beforehand survives.
struct KindName {
    PcxKind kind;
    const char* name;
};
constexpr KindName kKinds[] = {
    {PcxKind::Auto, "auto"},     {PcxKind::Mono, "mono"},     {PcxKind::Planes, "planes"},
    {PcxKind::Planes3, "planes3"}, {PcxKind::Packed, "packed"}, {PcxKind::Indexed8, "8bit"},
    {PcxKind::Rgb24, "24bit"},
};

struct NamedColor {
    const char* name;
    Rgb color;
};
// Names must be lower case here, since colorNamed lowers its input before comparing.
constexpr NamedColor kNamedColors[] = {
    {"black", {0, 0, 0}},     {"white", {255, 255, 255}}, {"red", {255, 0, 0}},      {"green", {0, 255, 0}},
    {"blue", {0, 0, 255}},    {"grey", {128, 128, 128}},  {"gray", {128, 128, 128}}, {"yellow", {255, 255, 0}},
    {"cyan", {0, 255, 255}},  {"magenta", {255, 0, 255}},
};

}  // namespace

bool pcxKindNamed(const std::string& name, PcxKind& kind) {
    for (const KindName& entry : kKinds) {
        if (name == entry.name) {
            kind = entry.kind;
            return true;
        }
    }
    return false;
}

const char* pcxKindName(PcxKind kind) {
    for (const KindName& entry : kKinds) {
        if (entry.kind == kind) return entry.name;
    }
    return "auto";
}

std::string colorText(Rgb color) {
    // Exactly '#', six digits and the closing zero.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", color.r, color.g, color.b);
    return text;
}

std::vector<std::string> colorNames() {
    std::vector<std::string> names;
    for (const NamedColor& entry : kNamedColors) names.push_back(entry.name);
    return names;
}

bool colorNamed(const std::string& text, Rgb& color) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const NamedColor& entry : kNamedColors) {
        if (lower == entry.name) {
            color = entry.color;
            return true;
        }
    }
    // Names were tried first, so only hex is left, with or without one leading '#'.
    const std::string hex = !lower.empty() && lower[0] == '#' ? lower.substr(1) : lower;
    if ((hex.size() != 6 && hex.size() != 3) || hex.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return false;
    }
    const auto digit = [&](std::size_t i) { return std::stoi(hex.substr(i, 1), nullptr, 16); };
    // A single digit stands for itself doubled, and 17 times it gives that: "#f80" becomes 255,
    // 136, 0, the same as "#ff8800".
    const auto channel = [&](std::size_t i) {
        return static_cast<uint8_t>(hex.size() == 6 ? digit(2 * i) * 16 + digit(2 * i + 1) : digit(i) * 17);
    };
    color = {channel(0), channel(1), channel(2)};
    return true;
}

}  // namespace tarnpcx
