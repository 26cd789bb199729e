#ifndef TARNPCX_TOOL_COLOUR_WORDS_H
#define TARNPCX_TOOL_COLOUR_WORDS_H

// The words for PCX kinds and colours, apart from the census, so that the
// option parser needs only them.

#include <cstdint>
#include <string>
#include <vector>

namespace tarnpcx {

// --pcx-kind: Auto chooses by the colours.
enum class PcxKind { Auto, Mono, Planes, Planes3, Packed, Indexed8, Rgb24 };
bool pcxKindNamed(const std::string& name, PcxKind& kind);
const char* pcxKindName(PcxKind kind);

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
// "#RRGGBB".
std::string colorText(Rgb color);
// "#RRGGBB", "RRGGBB", "#RGB", or a few names (black, white, ...); false for others.
bool colorNamed(const std::string& text, Rgb& color);
// The names colorNamed takes.
std::vector<std::string> colorNames();

}  // namespace tarnpcx

#endif
