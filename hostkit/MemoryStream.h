#ifndef TARNPCX_HOSTKIT_MEMORY_STREAM_H
#define TARNPCX_HOSTKIT_MEMORY_STREAM_H

// A host stream over bytes in memory.

#include <cstdint>
#include <string>
#include <vector>

#include "TarnStream.h"

namespace hostkit {

// One operation the module made on a stream, as recorded.
struct StreamCall {
    enum class Op { Open, Query, Read, Seek, Notify, Close };
    Op op;
    int64_t a = 0;  // open: mode; read: count asked; seek: offset
    int64_t b = 0;  // seek: origin
    int64_t result = 0;

    bool operator==(const StreamCall& other) const {
        return op == other.op && a == other.a && b == other.b && result == other.result;
    }
};

std::string describe(const StreamCall& call);
std::string describe(const std::vector<StreamCall>& calls);

// A TarnStream over bytes in memory. It records every call, and can be told
// to fail or cut short chosen calls, so tests see and steer exactly what the
// module does to its stream.
class MemoryStream : public TarnStream {
public:
    MemoryStream() = default;
    // Tests derive from it; where the interface's destructor is not virtual
    // (the Windows layout) this one is, after the interface's slots.
    virtual ~MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes, bool recordCalls = true);
    TARN_DELETING_SLOT(MemoryStream)

    int32_t open(int32_t mode) override;
    int32_t query() override;
    int32_t read(void* buffer, int32_t count) override;
    int32_t seek(int32_t offset, int32_t origin) override;
    void notify() override;
    void close() override;

    const std::vector<StreamCall>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    bool isOpen() const { return open_; }
    int64_t position() const { return position_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    // Fault injection, by index of the call among all recorded calls (0 first).
    enum class Fault { None, Fail, Short };
    void injectFault(std::size_t callIndex, Fault fault) {
        faultIndex_ = callIndex;
        fault_ = fault;
    }
    void failOpen(bool fail) { failOpen_ = fail; }
    // Number of calls made since construction, recorded or not.
    std::size_t callCount() const { return callCount_; }

private:
    Fault takeFault();
    void record(StreamCall::Op op, int64_t a, int64_t b, int64_t result);

    std::vector<uint8_t> bytes_;
    int64_t position_ = 0;
    bool open_ = false;
    bool record_ = true;
    bool failOpen_ = false;
    std::size_t faultIndex_ = SIZE_MAX;
    Fault fault_ = Fault::None;
    std::size_t callCount_ = 0;
    std::vector<StreamCall> calls_;
};

}  // namespace hostkit

#endif
