// How GdkPixbuf tells a PCX file from others by its first bytes. The first
// byte 0x0A alone is a text file starting with a newline, so every pattern
// also pins what the reader needs of a header: a version of the format (0,
// 2, 3, 4 or 5), run-length encoding (1, never in text), and a bits and
// planes pair the reader accepts, at bytes 3 and 65. A DCX container is
// told by its magic number.

#include "LoaderSignature.h"

#include <cstddef>

namespace pixbufloader {

namespace {

struct Layout {
    char bits;
    char planes;
};
constexpr Layout kLayouts[] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {4, 1}, {8, 1}, {8, 3}};
constexpr char kVersions[] = {0, 2, 3, 4, 5};
constexpr std::size_t kPcxPatterns = sizeof kLayouts / sizeof kLayouts[0] * sizeof kVersions;
// Through the planes byte, at offset 65.
constexpr std::size_t kPatternBytes = 66;

struct Signature {
    char prefix[kPcxPatterns][kPatternBytes + 1];
    char mask[kPcxPatterns][kPatternBytes + 1];
    GdkPixbufModulePattern patterns[kPcxPatterns + 2];
};

// A pattern's bytes are a C string, so a byte that must be 0 is written as
// any other and masked 'z'; the bytes between are not looked at ('x').
void writePattern(char* prefix, char* mask, char version, const Layout& layout) {
    for (std::size_t i = 0; i < kPatternBytes; ++i) {
        prefix[i] = 'x';
        mask[i] = 'x';
    }
    const auto pin = [&](std::size_t at, char value) {
        prefix[at] = value == 0 ? 'x' : value;
        mask[at] = value == 0 ? 'z' : ' ';
    };
    pin(0, 0x0A);
    pin(1, version);
    pin(2, 1);
    pin(3, layout.bits);
    pin(65, layout.planes);
    prefix[kPatternBytes] = '\0';
    mask[kPatternBytes] = '\0';
}

Signature makeSignature() {
    Signature s{};
    std::size_t n = 0;
    for (const char version : kVersions) {
        for (const Layout& layout : kLayouts) {
            writePattern(s.prefix[n], s.mask[n], version, layout);
            s.patterns[n] = {s.prefix[n], s.mask[n], 100};
            ++n;
        }
    }
    s.patterns[n++] = {const_cast<char*>("\xB1\x68\xDE\x3A"), nullptr, 100};
    s.patterns[n] = {nullptr, nullptr, 0};
    return s;
}

}  // namespace

GdkPixbufModulePattern* loaderSignature() {
    static Signature signature = makeSignature();
    return signature.patterns;
}

}  // namespace pixbufloader
