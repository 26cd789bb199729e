#include "SyntheticImages.h"

#include <algorithm>

namespace pcxwriter {

namespace {

uint32_t mix(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Uniform in [0, 1) per pixel.
float grain(int32_t x, int32_t y, uint32_t seed) {
    return static_cast<float>(mix(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed) >> 8) *
           (1.0f / 16777216.0f);
}

float smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }

// Value noise on a lattice of `cell` pixels, in [0, 1).
float latticeNoise(int32_t x, int32_t y, int32_t cell, uint32_t seed) {
    const int32_t cx = x / cell;
    const int32_t cy = y / cell;
    const float fx = smoothstep(static_cast<float>(x % cell) / static_cast<float>(cell));
    const float fy = smoothstep(static_cast<float>(y % cell) / static_cast<float>(cell));
    const float a = grain(cx, cy, seed);
    const float b = grain(cx + 1, cy, seed);
    const float c = grain(cx, cy + 1, seed);
    const float d = grain(cx + 1, cy + 1, seed);
    const float top = a + (b - a) * fx;
    const float bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
}

// Soft shading over the picture, stretched so that its values spread over [0, 1].
float shading(int32_t x, int32_t y, uint32_t seed) {
    const float v = 0.65f * latticeNoise(x, y, 256, seed) + 0.35f * latticeNoise(x, y, 37, seed + 7);
    return std::clamp((v - 0.2f) * 1.75f, 0.0f, 1.0f);
}

uint8_t photoSample(int32_t x, int32_t y, uint32_t seed) {
    const float v = shading(x, y, seed) * 255.0f + (grain(x, y, seed + 101) - 0.5f) * 48.0f;
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

// Shading quantised to `levels` with a random threshold, as dithered scans look.
uint8_t ditheredSample(int32_t x, int32_t y, uint32_t seed, int32_t levels) {
    const float v = shading(x, y, seed) * static_cast<float>(levels - 1) + grain(x, y, seed + 211);
    return static_cast<uint8_t>(std::min(static_cast<int32_t>(v), levels - 1));
}

// Windows on a desktop: each 640 x 480 tile holds one, with a title bar,
// a border and a few lines of text on a plain body.
uint8_t screenSample(int32_t x, int32_t y, uint32_t seed) {
    constexpr int32_t kTileW = 640, kTileH = 480;
    const uint32_t tile = mix(static_cast<uint32_t>(x / kTileW), static_cast<uint32_t>(y / kTileH), seed);
    const int32_t tx = x % kTileW, ty = y % kTileH;
    const int32_t left = 16 + static_cast<int32_t>(tile % 64), top = 16 + static_cast<int32_t>((tile >> 6) % 48);
    const int32_t right = kTileW - 16 - static_cast<int32_t>((tile >> 12) % 96);
    const int32_t bottom = kTileH - 16 - static_cast<int32_t>((tile >> 18) % 64);
    if (tx < left || tx >= right || ty < top || ty >= bottom) {
        return 0x3A;  // desktop
    }
    if (tx == left || tx == right - 1 || ty == top || ty == bottom - 1) {
        return 0x10;  // border
    }
    if (ty < top + 22) {
        return static_cast<uint8_t>(0x20 + (tile >> 24) % 8);  // title bar
    }
    const int32_t line = (ty - top - 22) / 18;
    const int32_t inLine = (ty - top - 22) % 18;
    if (line < 6 && inLine >= 5 && inLine < 14 && tx > left + 12 && tx < left + 300) {
        // Text: words of glyph strokes separated by spaces.
        const int32_t glyph = (tx - left) / 7;
        const bool space = mix(static_cast<uint32_t>(glyph), static_cast<uint32_t>(line), tile) % 6 == 0;
        if (!space && mix(static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), tile) % 3 == 0) {
            return 0x00;
        }
    }
    return 0xFF;  // body
}

}  // namespace

const char* syntheticKindName(SyntheticKind kind) {
    switch (kind) {
        case SyntheticKind::Photo8: return "photo8";
        case SyntheticKind::Screenshot8: return "screenshot8";
        case SyntheticKind::Photo24: return "photo24";
        case SyntheticKind::Dithered1: return "dithered1";
        case SyntheticKind::Planar4: return "planar4";
        case SyntheticKind::Packed4: return "packed4";
        case SyntheticKind::Packed2: return "packed2";
    }
    return "?";
}

PcxSpec syntheticSpec(SyntheticKind kind, int32_t width, int32_t height) {
    switch (kind) {
        case SyntheticKind::Photo8:
        case SyntheticKind::Screenshot8: return makeSpec(8, 1, width, height);
        case SyntheticKind::Photo24: return makeSpec(8, 3, width, height);
        case SyntheticKind::Dithered1: return makeSpec(1, 1, width, height);
        case SyntheticKind::Planar4: return makeSpec(1, 4, width, height);
        case SyntheticKind::Packed4: return makeSpec(4, 1, width, height);
        case SyntheticKind::Packed2: return makeSpec(2, 1, width, height);
    }
    return makeSpec(8, 1, width, height);
}

std::vector<uint8_t> syntheticRow(SyntheticKind kind, int32_t width, int32_t y, uint32_t seed) {
    const bool rgb = kind == SyntheticKind::Photo24;
    std::vector<uint8_t> row(static_cast<std::size_t>(width) * (rgb ? 3 : 1));
    for (int32_t x = 0; x < width; ++x) {
        const std::size_t at = static_cast<std::size_t>(x);
        switch (kind) {
            case SyntheticKind::Photo8: row[at] = photoSample(x, y, seed); break;
            case SyntheticKind::Screenshot8: row[at] = screenSample(x, y, seed); break;
            case SyntheticKind::Photo24:
                for (uint32_t c = 0; c < 3; ++c) {
                    row[3 * at + c] = photoSample(x, y, seed + 1000 * c);
                }
                break;
            case SyntheticKind::Dithered1: row[at] = ditheredSample(x, y, seed, 2); break;
            case SyntheticKind::Planar4:
            case SyntheticKind::Packed4: row[at] = ditheredSample(x, y, seed, 16); break;
            case SyntheticKind::Packed2: row[at] = ditheredSample(x, y, seed, 4); break;
        }
    }
    return row;
}

std::vector<uint8_t> syntheticPixels(SyntheticKind kind, int32_t width, int32_t height, uint32_t seed) {
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < height; ++y) {
        const std::vector<uint8_t> row = syntheticRow(kind, width, y, seed);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    return pixels;
}

std::vector<uint8_t> syntheticPcx(SyntheticKind kind, int32_t width, int32_t height, uint32_t seed) {
    return writePcx(syntheticSpec(kind, width, height), syntheticPixels(kind, width, height, seed));
}

}  // namespace pcxwriter
