#ifndef TARN_CODEC_H
#define TARN_CODEC_H

#include <cstdint>

#include "TarnAbi.h"

// The host's decompressor interface; every slot but the destructor is
// abstract. Declaration order is the binary interface (see TarnAbi.h).
class TarnCodec {
    TARN_INTERFACE_DESTRUCTOR(TarnCodec)

    virtual int32_t setup(int32_t width, int32_t bitsPerPixel) = 0;
    virtual int32_t decodeRow(uint8_t* out) = 0;
    virtual void reserved4() = 0;
    virtual void setInput(const uint8_t* data, int32_t count) = 0;
    virtual int32_t available() = 0;
    virtual const char* name() = 0;
    virtual int32_t reserved8() = 0;
    virtual int32_t reserved9(int32_t) = 0;
    virtual int32_t reserved10(int32_t) = 0;
    virtual TarnCodec* newInstance() = 0;
};

#endif
