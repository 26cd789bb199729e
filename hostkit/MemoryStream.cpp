// A host stream over bytes in memory that records its calls and can fail them.

#include "MemoryStream.h"

#include <cstring>
#include <sstream>

namespace hostkit {

namespace {
const char* opName(StreamCall::Op op) {
    switch (op) {
        case StreamCall::Op::Open: return "open";
        case StreamCall::Op::Query: return "query";
        case StreamCall::Op::Read: return "read";
        case StreamCall::Op::Seek: return "seek";
        case StreamCall::Op::Notify: return "notify";
        case StreamCall::Op::Close: return "close";
    }
    return "?";
}
}  // namespace

// A read of 128 bytes that delivered 100 becomes "read(128)=100". Notify and close have no
// arguments or result to show.
std::string describe(const StreamCall& call) {
    std::ostringstream out;
    out << opName(call.op);
    switch (call.op) {
        case StreamCall::Op::Open: out << '(' << call.a << ")=" << call.result; break;
        case StreamCall::Op::Read: out << '(' << call.a << ")=" << call.result; break;
        case StreamCall::Op::Seek: out << '(' << call.a << ',' << call.b << ")=" << call.result; break;
        case StreamCall::Op::Query: out << "()=" << call.result; break;
        default: out << "()"; break;
    }
    return out.str();
}

// Joins the calls with single spaces, as in "open(0)=1 read(128)=128"; an empty list gives an
// empty text.
std::string describe(const std::vector<StreamCall>& calls) {
    std::string text;
    for (const StreamCall& call : calls) {
        if (!text.empty()) text += ' ';
        text += describe(call);
    }
    return text;
}

MemoryStream::MemoryStream(std::vector<uint8_t> bytes, bool recordCalls)
    : bytes_(std::move(bytes)), record_(recordCalls) {}

// Each operation calls this exactly once, before anything else, so call indices match the order of
// calls even with recording off. The count then moves past faultIndex_, so one injected fault hits
// one call. The default index SIZE_MAX is not reached in practice.
MemoryStream::Fault MemoryStream::takeFault() {
    const Fault fault = callCount_ == faultIndex_ ? fault_ : Fault::None;
    ++callCount_;
    return fault;
}

void MemoryStream::record(StreamCall::Op op, int64_t a, int64_t b, int64_t result) {
    if (record_) {
        calls_.push_back(StreamCall{op, a, b, result});
    }
}

// Any fault fails the open, Short as well as Fail, and a failed open leaves position_ and open_ as
// they were.
int32_t MemoryStream::open(int32_t mode) {
    const Fault fault = takeFault();
    int32_t result = 0;
    if (!failOpen_ && fault == Fault::None) {
        open_ = true;
        position_ = 0;
        result = 1;
    }
    record(StreamCall::Op::Open, mode, 0, result);
    return result;
}

// The call uses up an index, but a fault set for it has no effect; notify and close behave the
// same way.
int32_t MemoryStream::query() {
    takeFault();
    record(StreamCall::Op::Query, 0, 0, 7);
    return 7;
}

// Does not look at open_, so bytes can be read before open and after close.
int32_t MemoryStream::read(void* buffer, int32_t count) {
    const Fault fault = takeFault();
    int64_t left = static_cast<int64_t>(bytes_.size()) - position_;
    // seek accepts positions past the end, which would make the remainder negative.
    if (left < 0) left = 0;
    int64_t n = count < 0 ? 0 : count;
    if (n > left) n = left;
    if (fault == Fault::Fail) n = 0;
    // Halving comes after the limit to what is left, so Short always cuts the real delivery: with
    // 4 bytes left and 8 asked, 2 arrive. A single byte becomes 0.
    if (fault == Fault::Short) n /= 2;
    if (n > 0) {
        std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(n));
        position_ += n;
    }
    record(StreamCall::Op::Read, count, 0, n);
    return static_cast<int32_t>(n);
}

int32_t MemoryStream::seek(int32_t offset, int32_t origin) {
    const Fault fault = takeFault();
    // An unknown origin also gets the end as its base here, but the condition below refuses it.
    int64_t base = origin == 0 ? 0 : (origin == 1 ? position_ : static_cast<int64_t>(bytes_.size()));
    const int64_t target = base + offset;
    int64_t result = -1;
    // A seek before the first byte, or an injected failure, leaves the position as it was.
    if (fault == Fault::None && target >= 0 && (origin == 0 || origin == 1 || origin == 2)) {
        position_ = target;
        result = target;
    }
    record(StreamCall::Op::Seek, offset, origin, result);
    return static_cast<int32_t>(result);
}

void MemoryStream::notify() {
    takeFault();
    record(StreamCall::Op::Notify, 0, 0, 0);
}

// Only the flag changes; the bytes, the position and the recorded calls stay for inspection.
void MemoryStream::close() {
    takeFault();
    open_ = false;
    record(StreamCall::Op::Close, 0, 0, 0);
}

}  // namespace hostkit
