#ifndef TARN_FILE_READER_H
#define TARN_FILE_READER_H

#include <cstdint>

#include "TarnAbi.h"

// Slot wide enough for a number or a pointer answer of getTag.
using TarnTagValue = intptr_t;

struct TarnWordPair {
    int32_t first;
    int32_t second;
};

// Attribute identifiers: TIFF 6.0 tag numbers plus one private tag.
enum TarnTag : int32_t {
    kTagImageWidth = 256,
    kTagImageLength = 257,
    kTagBitsPerSample = 258,
    kTagCompression = 259,
    kTagPhotometric = 262,
    kTagSamplesPerPixel = 277,
    kTagStripByteCounts = 279,
    kTagColorMap = 320,
    kTagPaletteKind = 16650,
};

// Values of kTagPhotometric (TIFF's PhotometricInterpretation).
enum TarnPhotometric : int32_t {
    kPhotometricBlackIsZero = 1,  // packed bits, 0 black
    kPhotometricRgb = 2,          // red, green, blue per pixel
    kPhotometricPalette = 3,      // colour indices into the kTagColorMap table
};

// Bytes the kTagColorMap table holds: 256 red, green, blue triples.
constexpr int32_t kTarnColorMapBytes = 768;

// The host's reader interface. Declaration order is the binary interface
// (see TarnAbi.h); hosts release a reader with tarnRelease.
class TarnFileReader {
    TARN_INTERFACE_DESTRUCTOR(TarnFileReader)

    virtual int32_t open(int32_t mode) = 0;
    virtual void close() = 0;
    virtual int32_t hostQuery() { return 1; }
    virtual void hostNotify() {}
    virtual int32_t reserved6() { return 0; }
    virtual int32_t reserved7() { return 0; }
    virtual int32_t reserved8(int32_t) { return 0; }
    virtual int32_t readRow(int32_t rowIndex, uint8_t* buffer) {
        (void)rowIndex;
        (void)buffer;
        return 0;
    }
    virtual int32_t readStrip(int32_t stripIndex, uint8_t* buffer) {
        (void)stripIndex;
        (void)buffer;
        return 0;
    }
    virtual int32_t getTag(int32_t tag, TarnTagValue* value) {
        (void)tag;
        (void)value;
        return 0;
    }
    virtual int32_t reserved12(int32_t, int32_t) { return 0; }
    virtual int32_t reserved13(int32_t, int32_t, int32_t) { return 0; }
    virtual int32_t reserved14(int32_t, int32_t) { return 0; }
    virtual int32_t reserved15(int32_t) { return 0; }
#if TARN_EMULATES_MSVC_LAYOUT
    // The MSVC form of a record result (see TarnAbi.h); hosts call reserved16().
    virtual TarnWordPair* reserved16(TarnWordPair* result) {
        *result = TarnWordPair{0, 0};
        return result;
    }
    TarnWordPair reserved16() {
        TarnWordPair record;
        reserved16(&record);
        return record;
    }
#else
    virtual TarnWordPair reserved16() { return TarnWordPair{0, 0}; }
#endif
};

#endif
