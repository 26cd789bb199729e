#ifndef TARNPCX_PCXWRITER_SYNTHETIC_IMAGES_H
#define TARNPCX_PCXWRITER_SYNTHETIC_IMAGES_H

#include <cstdint>
#include <vector>

#include "PcxWriter.h"

// Deterministic pictures with the statistics of real content, for
// benchmarks, random tests and fuzz seeds. Rows can be made one at a time
// so that very large files are written without holding the whole image.
namespace pcxwriter {

enum class SyntheticKind {
    Photo8,       // smooth shading plus per-pixel grain: runs are rare, a quarter of bytes >= 0xC0
    Screenshot8,  // flat windows and panels: long runs
    Photo24,      // three photographic channels
    Dithered1,    // ordered dither of a smooth field, one bit per pixel
    Planar4,      // 16 colours in four bit planes, dithered
    Packed4,      // 16 colours, two pixels per byte, dithered
    Packed2,      // 4 colours, four pixels per byte, dithered
    Camera24,     // a photograph's statistics: channels that move together, mild grain, sharp edges
    Render24,     // a rendered scene: gradients, shaded balls, soft edges, no grain
    Scan24,       // a scanned page: tinted paper with sensor noise, lines of dark text
};
constexpr int kSyntheticKinds = static_cast<int>(SyntheticKind::Scan24) + 1;

const char* syntheticKindName(SyntheticKind kind);

// The layout for a picture of this kind: bits, planes and size.
PcxSpec syntheticSpec(SyntheticKind kind, int32_t width, int32_t height);

// Pixels of row y in the form layoutScanlines takes: width colour indices,
// or width RGB triples for the 24-bit kinds.
std::vector<uint8_t> syntheticRow(SyntheticKind kind, int32_t width, int32_t y, uint32_t seed = 1);

// The whole picture, and the PCX file holding it.
std::vector<uint8_t> syntheticPixels(SyntheticKind kind, int32_t width, int32_t height, uint32_t seed = 1);
std::vector<uint8_t> syntheticPcx(SyntheticKind kind, int32_t width, int32_t height, uint32_t seed = 1);

}  // namespace pcxwriter

#endif
