#ifndef TARNPCX_PLANE_CONVERSION_H
#define TARNPCX_PLANE_CONVERSION_H

#include <cstdint>

// Turn one decoded scan line into the output row layout. None of them reads
// past a plane's own bytesPerLine bytes or writes past the counts stated.

// 1-bit planes (planeCount of them, each bytesPerLine long) merged into one
// colour index per pixel; writes width bytes, plane 0 the lowest bit.
// wholeBytes is width / 8; tailMask is 0x80 >> (width % 8), the first bit
// position a partly used last byte does not use.
void mergeBitPlanes(const uint8_t* line, int32_t planeCount, int32_t bytesPerLine, int32_t width,
                    int32_t wholeBytes, uint32_t tailMask, uint8_t* out) noexcept;

// Three 8-bit planes interleaved into red, green, blue triples; writes
// 3 x min(width, bytesPerLine) bytes.
void interleaveRgbPlanes(const uint8_t* line, int32_t bytesPerLine, int32_t width, uint8_t* out) noexcept;

// 2- or 4-bit packed pixels, most significant first, one per output byte;
// writes min(width, samples held by rowBytes bytes) bytes.
void unpackPackedPixels(const uint8_t* line, int32_t rowBytes, int32_t bitsPerSample, int32_t width,
                        uint8_t* out) noexcept;

// The conversions one reader uses. The functions above are the portable
// set; open picks the set compiled for the widest vectors the processor has.
struct PlaneKernels {
    const char* name;
    decltype(&mergeBitPlanes) merge;
    decltype(&interleaveRgbPlanes) interleave;
    decltype(&unpackPackedPixels) unpack;
};

const PlaneKernels& portablePlaneKernels() noexcept;
const PlaneKernels& fastestPlaneKernels() noexcept;
// Every set this build holds that the processor can run, portable first.
int32_t availablePlaneKernels(const PlaneKernels** kernels, int32_t capacity) noexcept;

#endif
