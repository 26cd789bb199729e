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

// Where the compiler can target instruction sets per function, the same
// conversions compiled for wider vectors; a reader's kernel set names the
// ones it calls. Only a processor with those sets may run them.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define TARNPCX_X86_PLANE_KERNELS 1
#define TARNPCX_TARGET_SSSE3 __attribute__((target("ssse3")))
TARNPCX_TARGET_SSSE3 void interleaveRgbPlanesSsse3(const uint8_t* line, int32_t bytesPerLine, int32_t width,
                                                  uint8_t* out) noexcept;
TARNPCX_TARGET_SSSE3 void unpackPackedPixelsSsse3(const uint8_t* line, int32_t rowBytes, int32_t bitsPerSample,
                                                 int32_t width, uint8_t* out) noexcept;
void unpackPackedPixelsAvx2(const uint8_t* line, int32_t rowBytes, int32_t bitsPerSample, int32_t width,
                            uint8_t* out) noexcept;
void mergeBitPlanesAvx2(const uint8_t* line, int32_t planeCount, int32_t bytesPerLine, int32_t width,
                        int32_t wholeBytes, uint32_t tailMask, uint8_t* out) noexcept;
#ifdef __x86_64__
// Need AVX-512 F and BW, and the interleave VBMI.
#define TARNPCX_AVX512_PLANE_KERNELS 1
void interleaveRgbPlanesAvx512(const uint8_t* line, int32_t bytesPerLine, int32_t width, uint8_t* out) noexcept;
void mergeBitPlanesAvx512(const uint8_t* line, int32_t planeCount, int32_t bytesPerLine, int32_t width,
                          int32_t wholeBytes, uint32_t tailMask, uint8_t* out) noexcept;
#endif
#endif

// WebAssembly: packed pixels unpacked 16 bytes at a time in SSE2's
// intrinsics, which emscripten maps to WebAssembly SIMD; its compiler does
// not vectorise the portable loop as well as x86 compilers do.
#if defined(__EMSCRIPTEN__) && defined(__SSE2__)
#define TARNPCX_WASM_PLANE_KERNELS 1
void unpackPackedPixelsSimd128(const uint8_t* line, int32_t rowBytes, int32_t bitsPerSample, int32_t width,
                               uint8_t* out) noexcept;
#endif

#endif
