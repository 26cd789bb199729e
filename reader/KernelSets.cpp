// Which span decoder and conversions each instruction set gets, in one table,
// so that the reader's choice in open and the tests that hold every set to
// the portable one see the same entries.
#include "KernelSets.h"

#include "CpuFeatures.h"

namespace {

// What a set needs of the processor beyond the build's baseline.
enum class Needs { Nothing, Ssse3, Avx2, Avx512 };

struct Entry {
    KernelSet set;
    Needs needs;
};

constexpr Entry kPortable{{"portable", nullptr, mergeBitPlanes, interleaveRgbPlanes, unpackPackedPixels},
                          Needs::Nothing};
#ifdef TARNPCX_HAVE_SSE2
// The compiler already vectorises the portable conversions for SSE2; for
// WebAssembly SIMD the unpacking gains from being written out (the figures
// are in README.md's WebAssembly section).
#ifdef TARNPCX_WASM_PLANE_KERNELS
constexpr auto kSse2Unpack = unpackPackedPixelsSimd128;
#else
constexpr auto kSse2Unpack = unpackPackedPixels;
#endif
constexpr Entry kSse2{{"sse2", decodeSpansSse2, mergeBitPlanes, interleaveRgbPlanes, kSse2Unpack}, Needs::Nothing};
#endif
#if defined(TARNPCX_SSSE3_SPANS) && defined(TARNPCX_X86_PLANE_KERNELS)
// Merging gains nothing from SSSE3 and keeps its portable form. Unpacking
// compiled for SSSE3 is the SSE2 form where that is the baseline, and the
// only vector form 32-bit builds without it get.
constexpr Entry kSsse3{{"ssse3", decodeSpansSsse3, mergeBitPlanes, interleaveRgbPlanesSsse3, unpackPackedPixelsSsse3},
                       Needs::Ssse3};
#endif
#if defined(TARNPCX_AVX2_SPANS) && defined(TARNPCX_X86_PLANE_KERNELS)
// Merging and unpacking gain from AVX2, interleaving does not (the figures
// are in PlaneConversion.cpp).
constexpr Entry kAvx2{{"avx2", decodeSpansAvx2, mergeBitPlanesAvx2, interleaveRgbPlanesSsse3, unpackPackedPixelsAvx2},
                      Needs::Avx2};
#endif
#if defined(TARNPCX_AVX512_SPANS) && defined(TARNPCX_AVX512_PLANE_KERNELS)
// Interleaving and merging gain from AVX-512 too; unpacking keeps its AVX2
// form.
constexpr Entry kAvx512{
    {"avx512", decodeSpansAvx512, mergeBitPlanesAvx512, interleaveRgbPlanesAvx512, unpackPackedPixelsAvx2},
    Needs::Avx512};
#endif

constexpr const Entry* kEntries[] = {
    &kPortable,
#ifdef TARNPCX_HAVE_SSE2
    &kSse2,
#endif
#if defined(TARNPCX_SSSE3_SPANS) && defined(TARNPCX_X86_PLANE_KERNELS)
    &kSsse3,
#endif
#if defined(TARNPCX_AVX2_SPANS) && defined(TARNPCX_X86_PLANE_KERNELS)
    &kAvx2,
#endif
#if defined(TARNPCX_AVX512_SPANS) && defined(TARNPCX_AVX512_PLANE_KERNELS)
    &kAvx512,
#endif
};
constexpr int32_t kEntryCount = static_cast<int32_t>(sizeof kEntries / sizeof kEntries[0]);

bool satisfied(Needs needs, const CpuFeatures& cpu) noexcept {
    switch (needs) {
        case Needs::Nothing: return true;
        case Needs::Ssse3: return cpu.ssse3;
        // The AVX2 span decoder is compiled with BMI and POPCNT too.
        case Needs::Avx2: return cpu.avx2 && cpu.bmi1 && cpu.bmi2 && cpu.popcnt;
        // Its unpack is the AVX2 set's.
        case Needs::Avx512: return cpu.avx512Bytes && cpu.avx2 && cpu.bmi1 && cpu.bmi2 && cpu.popcnt;
    }
    return false;
}

// The processor does not change while the module is loaded, and asking it
// costs more than a small file's decode where cpuid traps (in a virtual
// machine): it is asked once, on first use, and the answer kept as a
// constant. The language makes that first use safe from any thread.
const CpuFeatures& processorFeatures() noexcept {
    static const CpuFeatures features = detectCpuFeatures();
    return features;
}

}  // namespace

int32_t builtKernelSetCount() noexcept { return kEntryCount; }

const KernelSet& builtKernelSet(int32_t index) noexcept {
    return kEntries[index >= 0 && index < kEntryCount ? index : 0]->set;
}

bool processorRuns(const KernelSet& set) noexcept {
    for (const Entry* entry : kEntries) {
        if (&entry->set == &set) return satisfied(entry->needs, processorFeatures());
    }
    return false;
}

const KernelSet& portableKernelSet() noexcept { return kPortable.set; }

const KernelSet& fastestKernelSet() noexcept {
#ifdef TARNPCX_PORTABLE_KERNELS
    return kPortable.set;
#else
    // Worked out once, like the features it rests on.
    static const KernelSet& widest = []() noexcept -> const KernelSet& {
        for (int32_t i = kEntryCount - 1; i > 0; --i) {
            if (satisfied(kEntries[i]->needs, processorFeatures())) return kEntries[i]->set;
        }
        return kPortable.set;
    }();
    return widest;
#endif
}
