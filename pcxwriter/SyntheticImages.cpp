// The benchmark's synthetic pictures, made from a seed.

#include "SyntheticImages.h"

#include <algorithm>
#include <cmath>

namespace pcxwriter {

namespace {

// A hash of position and seed, with no stored state: pixels can be made in any order and come out
// the same. Unsigned arithmetic wraps by definition, which the multiplications rely on. The shifts
// carry high bits down, so callers can use low bits and remainders.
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
    // Dropping 8 bits leaves 24, which a float holds exactly. The largest result is 16777215 /
    // 16777216, so 1 is never reached.
    return static_cast<float>(mix(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed) >> 8) *
           (1.0f / 16777216.0f);
}

// Expects t in [0, 1] and maps 0, 0.5 and 1 to themselves. The slope is 0 at both ends, so
// neighbouring lattice cells join without a crease.
float smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }

// Value noise on a lattice of `cell` pixels, in [0, 1).
float latticeNoise(int32_t x, int32_t y, int32_t cell, uint32_t seed) {
    // Coordinates must not be negative, since division and remainder round towards 0. With cell
    // 256, x = 300 lies in column 1, 44 / 256 of the way across. Adjacent cells hash the same
    // corner points, so the values meet at their border.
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
    // The weights add up to 1, which keeps the sum in the range of the noise. The changed seed
    // gives the finer lattice its own values.
    const float v = 0.65f * latticeNoise(x, y, 256, seed) + 0.35f * latticeNoise(x, y, 37, seed + 7);
    // Noise of 0.2 becomes 0 and about 0.77 becomes 1; anything outside is cut off.
    return std::clamp((v - 0.2f) * 1.75f, 0.0f, 1.0f);
}

uint8_t photoSample(int32_t x, int32_t y, uint32_t seed) {
    // The grain moves a sample by up to 24 levels either way, so the sum can leave 0 to 255. It is
    // clamped before the cast, which is undefined for a float that does not fit.
    const float v = shading(x, y, seed) * 255.0f + (grain(x, y, seed + 101) - 0.5f) * 48.0f;
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

// Shading quantised to `levels` with a random threshold, as dithered scans look.
uint8_t ditheredSample(int32_t x, int32_t y, uint32_t seed, int32_t levels) {
    // Adding noise before truncating keeps the average brightness. With 2 levels and a shading of
    // 0.3, a pixel becomes 1 when its grain is at least 0.7, about three times in ten.
    const float v = shading(x, y, seed) * static_cast<float>(levels - 1) + grain(x, y, seed + 211);
    // At full shading, float rounding can lift the sum to levels itself; the limit keeps the index
    // valid.
    return static_cast<uint8_t>(std::min(static_cast<int32_t>(v), levels - 1));
}

// Windows on a desktop: each 640 x 480 tile holds one, with a title bar,
// a border and a few lines of text on a plain body.
uint8_t screenSample(int32_t x, int32_t y, uint32_t seed) {
    constexpr int32_t kTileW = 640, kTileH = 480;
    // One hash describes the whole window, so all pixels of a tile agree on its edges and title
    // colour. left is 16 to 79 and right 529 to 624, top 16 to 63 and bottom 401 to 464, so a
    // window is at least 450 x 338.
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
    // The border was returned above, so this test may count from top itself. The title colour is
    // one of 0x20 to 0x27.
    if (ty < top + 22) {
        return static_cast<uint8_t>(0x20 + (tile >> 24) % 8);  // title bar
    }
    // Text lines are 18 rows apart, with ink possible in rows 5 to 13 of each. Six lines end 130
    // rows below top, well inside the smallest window.
    const int32_t line = (ty - top - 22) / 18;
    const int32_t inLine = (ty - top - 22) % 18;
    if (line < 6 && inLine >= 5 && inLine < 14 && tx > left + 12 && tx < left + 300) {
        // Text: words of glyph strokes separated by spaces.
        const int32_t glyph = (tx - left) / 7;
        // The space test hashes the glyph's column, so all 7 pixels of its width agree, while the
        // ink test below hashes the single pixel. Using tile as the seed gives windows different
        // text.
        const bool space = mix(static_cast<uint32_t>(glyph), static_cast<uint32_t>(line), tile) % 6 == 0;
        if (!space && mix(static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), tile) % 3 == 0) {
            return 0x00;
        }
    }
    return 0xFF;  // body
}


// Adding 0.5 turns truncation into rounding: 99.6 becomes 100. Values out of range are clamped to
// 0 or 255 before the cast.
uint8_t toByte(float v) { return static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

// Detail at several scales, in [0, 1).
float texture(int32_t x, int32_t y, uint32_t seed) {
    // The four weights add up to 1, with the coarsest lattice counting most.
    return 0.45f * latticeNoise(x, y, 181, seed) + 0.3f * latticeNoise(x, y, 43, seed + 1) +
           0.17f * latticeNoise(x, y, 11, seed + 2) + 0.08f * latticeNoise(x, y, 3, seed + 3);
}

// Objects with hard outlines over soft light: the luminance moves all
// three channels, the hue changes slowly or at an outline, and the grain
// is a few levels, mostly shared by the channels.
void cameraPixel(int32_t x, int32_t y, uint32_t seed, uint8_t* rgb) {
    // Comparing smooth noise with a threshold gives a hard outline. The flag then switches both
    // texture and hue, so they change at the same pixel.
    const bool object = latticeNoise(x, y, 223, seed + 20) > 0.55f;
    const float light = 0.35f + 0.65f * latticeNoise(x, y, 600, seed + 21);
    const float luma = light * (object ? 0.55f + 0.45f * texture(x, y, seed + 22) : 0.8f + 0.2f * texture(x, y, seed + 26));
    // 6.2832 is a full turn, and an object's hue is moved on by about a third of one.
    const float hue = latticeNoise(x, y, 400, seed + 23) * 6.2832f + (object ? 2.1f : 0.0f);
    const float shared = (grain(x, y, seed + 24) - 0.5f) * 7.0f;
    for (int c = 0; c < 3; ++c) {
        // 2.0944 is a third of a turn, which spaces the channels evenly around the hue. The tint
        // stays between 0.56 and 1.
        const float tint = 0.78f + 0.22f * std::cos(hue + 2.0944f * static_cast<float>(c));
        // A channel's own grain is at most 1 level either way, against 3.5 for the shared part.
        const float own = (grain(x, y, seed + 25 + static_cast<uint32_t>(c)) - 0.5f) * 2.0f;
        rgb[c] = toByte(luma * tint * 240.0f + shared + own);
    }
}

// Balls on a floor under a sky, one in each 384-pixel cell, lit from the
// upper left, with edges blended over a pixel and soft shadows.
void renderPixel(int32_t x, int32_t y, uint32_t seed, uint8_t* rgb) {
    constexpr int32_t kCell = 384;
    // The backdrop repeats every 1024 rows: 600 of sky, then 424 of floor. The balls hash the full
    // y, so they do not repeat with it.
    const int32_t ty = y % 1024;
    float back[3];
    if (ty < 600) {
        const float t = static_cast<float>(ty) / 600.0f;
        back[0] = 70 + 130 * t, back[1] = 120 + 100 * t, back[2] = 200 + 45 * t;
    } else {
        const float t = static_cast<float>(ty - 600) / 424.0f;
        const bool check = ((x / 64) + (ty / 64)) % 2 == 0;
        // The floor fades towards the bottom of the backdrop, down to about 0.6 of its brightness.
        const float base = (check ? 190.0f : 120.0f) * (1.0f - 0.4f * t);
        back[0] = base, back[1] = base * 0.95f, back[2] = base * 0.85f;
    }
    const uint32_t cell = mix(static_cast<uint32_t>(x / kCell), static_cast<uint32_t>(y / kCell), seed + 30);
    // A pixel looks only at the ball of its own cell, so a ball must not cross the cell's border.
    // The radius is at most 159 and the centre moves at most 20, and 179 is less than the 192 from
    // middle to border.
    const float radius = 70.0f + static_cast<float>(cell % 90);
    const float cx = static_cast<float>((x / kCell) * kCell) + 192.0f + static_cast<float>((cell >> 8) % 41) - 20.0f;
    const float cy = static_cast<float>((y / kCell) * kCell) + 192.0f + static_cast<float>((cell >> 16) % 41) - 20.0f;
    // Distances are in units of the radius from here on, so the ball's edge lies at 1.
    const float dx = (static_cast<float>(x) - cx) / radius, dy = (static_cast<float>(y) - cy) / radius;
    // Shadow: an ellipse down and to the right, its edge spread over a fifth of the radius.
    const float sx = dx - 0.35f, sy = (dy - 0.5f) * 1.6f;
    // Up to 0.8 from the shadow's centre the backdrop is scaled by 0.55; from 1.0 on it is
    // unchanged.
    const float shade = 1.0f - 0.45f * (1.0f - smoothstep(std::clamp((std::sqrt(sx * sx + sy * sy) - 0.8f) * 5.0f, 0.0f, 1.0f)));
    const float d = std::sqrt(dx * dx + dy * dy);
    // (1 - d) * radius is the depth inside the edge in pixels. Adding 0.5 gives half cover on the
    // edge itself and a ramp one pixel wide.
    const float cover = std::clamp((1.0f - d) * radius + 0.5f, 0.0f, 1.0f);
    // dx, dy and nz form the surface normal of a unit sphere. Outside the ball the root would be
    // of a negative number, so it is held at 0.
    const float nz = std::sqrt(std::max(0.0f, 1.0f - d * d));
    const float diffuse = std::max(0.0f, -0.45f * dx - 0.5f * dy + 0.74f * nz);
    // The high power keeps the highlight small: 0.9 is already down to about 0.015. Without the
    // limit at 0, the even power would turn negative values positive and light the far side.
    const float spec = std::pow(std::max(0.0f, -0.24f * dx - 0.27f * dy + 0.93f * nz), 40.0f);
    for (int c = 0; c < 3; ++c) {
        // Two bits of the hash for each channel choose 60, 120, 180 or 240.
        const float albedo = 60.0f + static_cast<float>((cell >> (24 + 2 * c)) % 4) * 60.0f;
        const float ball = albedo * (0.2f + 0.8f * diffuse) + 230.0f * spec;
        // The shadow darkens only the backdrop; the ball is then laid over it by its cover.
        rgb[c] = toByte(back[c] * shade * (1.0f - cover) + ball * cover);
    }
}

// Ink of glyph strokes in lines of text: bars and stems on a 14 x 22
// grid, inked where within 1.5 pixels of a stroke's centre, ramped over a pixel.
float inkAt(int32_t x, int32_t y, uint32_t seed) {
    // Pages of 1700 x 2200 repeat in both directions. Lines and glyphs are counted within the
    // page, so the same seed puts the same text on each.
    const int32_t px = x % 1700, py = y % 2200;
    if (px < 150 || px >= 1550 || py < 150 || py >= 2050) return 0.0f;  // margins
    // Lines are 36 rows apart: 22 for the glyph and 14 of gap.
    const int32_t line = (py - 150) / 36, inLine = (py - 150) % 36;
    if (inLine >= 22) return 0.0f;
    const int32_t glyph = (px - 150) / 14, gx = (px - 150) % 14;
    const uint32_t shape = mix(static_cast<uint32_t>(glyph), static_cast<uint32_t>(line), seed + 40);
    // The second hash depends on the line alone, so a blank line is blank for all its glyphs.
    if (shape % 7 == 0 || mix(static_cast<uint32_t>(line), 0, seed + 41) % 9 == 0) return 0.0f;  // spaces, blank lines
    // Holds the distance to the closest stroke. A glyph with no stroke bits keeps a large value
    // and gets no ink.
    float nearest = 99.0f;
    const float fx = static_cast<float>(gx), fy = static_cast<float>(inLine);
    if (shape & 2) nearest = std::min(nearest, std::fabs(fx - 3.0f));                                  // left stem
    if (shape & 4) nearest = std::min(nearest, std::fabs(fx - 10.0f));                                 // right stem
    // The extra 9 puts columns outside 3 to 10 out of reach of the bar, so it ends at the stems.
    if (shape & 8) nearest = std::min(nearest, std::fabs(fy - 5.0f) + (fx < 3 || fx > 10 ? 9.0f : 0)); // top bar
    if (shape & 16) nearest = std::min(nearest, std::fabs(fy - 11.0f) + (fx < 3 || fx > 10 ? 9.0f : 0));
    if (shape & 32) nearest = std::min(nearest, std::fabs(fy - 18.0f) + (fx < 3 || fx > 10 ? 9.0f : 0));
    // In the same way this cuts the stems off above row 4 and below row 19.
    if (fy < 4.0f || fy > 19.0f) nearest += 9.0f;
    // A distance of 1 gives full ink and 2 gives none, so the left stem at column 3 inks columns 2
    // to 4.
    return std::clamp(2.0f - nearest, 0.0f, 1.0f);
}

void scanPixel(int32_t x, int32_t y, uint32_t seed, uint8_t* rgb) {
    static const float kPaper[3] = {236.0f, 231.0f, 218.0f};
    static const float kInk[3] = {38.0f, 36.0f, 52.0f};
    const float light = 0.94f + 0.06f * latticeNoise(x, y, 900, seed + 50);
    const float ink = inkAt(x, y, seed);
    const float shared = (grain(x, y, seed + 51) - 0.5f) * 6.0f;
    for (int c = 0; c < 3; ++c) {
        const float own = (grain(x, y, seed + 52 + static_cast<uint32_t>(c)) - 0.5f) * 3.0f;
        // Ink blends between the paper and ink colours, and the light scales the result. Grain is
        // added afterwards, so it is equally strong on dark and bright parts.
        rgb[c] = toByte((kPaper[c] * (1.0f - ink) + kInk[c] * ink) * light + shared + own);
    }
}

}  // namespace

// The names are string literals: they live as long as the program and must not be freed. A value
// outside the enum gives "?".
const char* syntheticKindName(SyntheticKind kind) {
    switch (kind) {
        case SyntheticKind::Photo8: return "photo8";
        case SyntheticKind::Screenshot8: return "screenshot8";
        case SyntheticKind::Photo24: return "photo24";
        case SyntheticKind::Dithered1: return "dithered1";
        case SyntheticKind::Planar4: return "planar4";
        case SyntheticKind::Packed4: return "packed4";
        case SyntheticKind::Packed2: return "packed2";
        case SyntheticKind::Camera24: return "camera24";
        case SyntheticKind::Render24: return "render24";
        case SyntheticKind::Scan24: return "scan24";
    }
    return "?";
}

// The bits and planes chosen here must agree with what syntheticRow produces for the kind.
PcxSpec syntheticSpec(SyntheticKind kind, int32_t width, int32_t height) {
    switch (kind) {
        case SyntheticKind::Photo8:
        case SyntheticKind::Screenshot8: return makeSpec(8, 1, width, height);
        case SyntheticKind::Photo24:
        case SyntheticKind::Camera24:
        case SyntheticKind::Render24:
        case SyntheticKind::Scan24: return makeSpec(8, 3, width, height);
        case SyntheticKind::Dithered1: return makeSpec(1, 1, width, height);
        case SyntheticKind::Planar4: return makeSpec(1, 4, width, height);
        case SyntheticKind::Packed4: return makeSpec(4, 1, width, height);
        case SyntheticKind::Packed2: return makeSpec(2, 1, width, height);
    }
    return makeSpec(8, 1, width, height);
}

std::vector<uint8_t> syntheticRow(SyntheticKind kind, int32_t width, int32_t y, uint32_t seed) {
    // The 1 x 1 spec serves only to look up the number of planes, which sets the row's size.
    const bool rgb = syntheticSpec(kind, 1, 1).planes == 3;
    std::vector<uint8_t> row(static_cast<std::size_t>(width) * (rgb ? 3 : 1));
    for (int32_t x = 0; x < width; ++x) {
        const std::size_t at = static_cast<std::size_t>(x);
        switch (kind) {
            case SyntheticKind::Photo8: row[at] = photoSample(x, y, seed); break;
            case SyntheticKind::Screenshot8: row[at] = screenSample(x, y, seed); break;
            case SyntheticKind::Photo24:
                for (uint32_t c = 0; c < 3; ++c) {
                    // Seeds 1000 apart give each channel its own shading and grain; photoSample
                    // itself adds no more than 101.
                    row[3 * at + c] = photoSample(x, y, seed + 1000 * c);
                }
                break;
            // The number of levels matches the layout's colours: 2 for one bit, 16 for four bits
            // or four planes, 4 for two bits.
            case SyntheticKind::Dithered1: row[at] = ditheredSample(x, y, seed, 2); break;
            case SyntheticKind::Planar4:
            case SyntheticKind::Packed4: row[at] = ditheredSample(x, y, seed, 16); break;
            case SyntheticKind::Packed2: row[at] = ditheredSample(x, y, seed, 4); break;
            case SyntheticKind::Camera24: cameraPixel(x, y, seed, &row[3 * at]); break;
            case SyntheticKind::Render24: renderPixel(x, y, seed, &row[3 * at]); break;
            case SyntheticKind::Scan24: scanPixel(x, y, seed, &row[3 * at]); break;
        }
    }
    return row;
}

// Joins the rows of syntheticRow, so making rows singly with the same seed gives the same bytes. A
// height of 0 gives an empty result.
std::vector<uint8_t> syntheticPixels(SyntheticKind kind, int32_t width, int32_t height, uint32_t seed) {
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < height; ++y) {
        const std::vector<uint8_t> row = syntheticRow(kind, width, y, seed);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    return pixels;
}

// Both calls must get the same kind and size, because writePcx indexes the pixels by the spec's
// width and height. The colour tables keep PcxSpec's zeros.
std::vector<uint8_t> syntheticPcx(SyntheticKind kind, int32_t width, int32_t height, uint32_t seed) {
    return writePcx(syntheticSpec(kind, width, height), syntheticPixels(kind, width, height, seed));
}

}  // namespace pcxwriter
