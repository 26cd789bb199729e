#ifndef TARN_STREAM_H
#define TARN_STREAM_H

#include <cstdint>

#include "TarnAbi.h"

// The host's byte stream. Declaration order is the binary interface: the
// module calls through the vtable slot of each operation, so slots the module
// never uses are kept as placeholders.
class TarnStream {
    TARN_INTERFACE_DESTRUCTOR(TarnStream)

    virtual int32_t hostOperation2() { return 0; }
    virtual int32_t hostOperation3() { return 0; }
    virtual int32_t hostOperation4() { return 0; }
    virtual int32_t hostOperation5() { return 0; }
    virtual int32_t hostOperation6() { return 0; }

    // Non-zero on success; reading then starts at the first byte.
    virtual int32_t open(int32_t mode) = 0;
    virtual int32_t query() { return 0; }
    // Bytes delivered, 0 to count; fewer only at the end of the data.
    virtual int32_t read(void* buffer, int32_t count) = 0;
    virtual int32_t hostOperation10() { return 0; }
    // origin 0 = from the start, 2 = from the end; returns the new position.
    virtual int32_t seek(int32_t offset, int32_t origin) = 0;
    virtual void notify() {}
    virtual void close() = 0;
};

#endif
