#ifndef TARN_FILE_ANALYZER_H
#define TARN_FILE_ANALYZER_H

#include <cstdint>

#include "TarnAbi.h"
#include "TarnFileReader.h"
#include "TarnStream.h"

// The host's analyzer interface. Declaration order is the binary interface
// (see TarnAbi.h); hosts release an analyzer with tarnRelease.
class TarnFileAnalyzer {
    TARN_INTERFACE_DESTRUCTOR(TarnFileAnalyzer)

    // Non-zero when the stream holds this format.
    virtual int32_t identify(TarnStream* stream, const char* formatName) = 0;
    virtual TarnFileReader* newReader(TarnStream* stream) {
        (void)stream;
        return nullptr;
    }
    virtual void* reserved4(int32_t) { return nullptr; }
    virtual const char* formatName() = 0;
    virtual int32_t reserved6() { return 0; }
    virtual const char* description() { return nullptr; }
    // Null-terminated list of file extensions.
    virtual const char* const* extensions() { return nullptr; }
    virtual const char* copyright() { return nullptr; }
    virtual int32_t reserved10(int32_t, int32_t) { return 0; }
    virtual int32_t reserved11(int32_t, int32_t) { return 0; }
    virtual int32_t reserved12(int32_t, int32_t) { return 0; }
    virtual int32_t reserved13(int32_t) { return 0; }
    virtual int32_t reserved14(int32_t) { return 0; }
};

// The module's exported entry points, as a host declares them.
extern "C" {
typedef const char* (*TarnModuleIdentifyFn)(int32_t which);
typedef TarnFileAnalyzer* (*TarnNewAnalyzerFn)();
}

#endif
