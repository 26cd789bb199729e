#ifndef TARNPCX_CPU_FEATURES_H
#define TARNPCX_CPU_FEATURES_H

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#define TARNPCX_CPUID 1
#endif

// Instruction sets beyond the build's baseline that this processor (and, for
// AVX2 and AVX-512, the operating system) supports. Asked of the processor on
// each call; the reader's kernel sets ask once per process and keep the
// answer as a constant.
struct CpuFeatures {
    bool ssse3 = false;
    bool popcnt = false;
    bool avx2 = false;
    bool bmi1 = false;
    bool bmi2 = false;
    // Foundation, byte and word, and both byte-permute extensions: what
    // compacting a 64-byte block in one instruction needs.
    bool avx512Bytes = false;
};

inline CpuFeatures detectCpuFeatures() noexcept {
    CpuFeatures features;
#ifdef TARNPCX_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
        return features;
    }
    features.ssse3 = (c & bit_SSSE3) != 0;
    features.popcnt = (c & bit_POPCNT) != 0;
    if ((c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0 && __get_cpuid_max(0, nullptr) >= 7) {
        unsigned low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        const bool vectorStateSaved = (low & 0x6u) == 0x6u;  // the OS saves XMM and YMM registers
        // ... and the mask registers and all 512 bits of the 32 ZMM registers.
        const bool wideStateSaved = (low & 0xE6u) == 0xE6u;
        __cpuid_count(7, 0, a, b, c, d);
        features.avx2 = vectorStateSaved && (b & bit_AVX2) != 0;
        features.bmi1 = (b & bit_BMI) != 0;
        features.bmi2 = (b & bit_BMI2) != 0;
        features.avx512Bytes = wideStateSaved && (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 &&
                               (c & bit_AVX512VBMI) != 0 && (c & bit_AVX512VBMI2) != 0;
    }
#endif
    return features;
}

#endif
