/*
 * Builds the chain a test needs, stream then analyzer then reader, and throws if a link is
 * missing. The row and tag helpers turn a failed call into an exception, so a test can use their
 * results directly; they expect open to have succeeded.
 */
#include "ReaderHarness.h"

#include <stdexcept>

#include "ModuleExports.h"

ReaderHarness::ReaderHarness(std::vector<uint8_t> file)
    : stream(std::move(file)), analyzer(newTarnFileAnalyzer()) {
    if (!analyzer) throw std::runtime_error("no analyzer");
    reader.reset(analyzer->newReader(&stream));
    if (!reader) throw std::runtime_error("no reader");
}

// Releases the reader while its analyzer and stream still exist, whatever order the members are
// declared in.
ReaderHarness::~ReaderHarness() { reader.reset(); }

std::vector<uint8_t> ReaderHarness::row(int32_t rowIndex, std::size_t bytes, uint8_t fill) {
    std::vector<uint8_t> buffer(bytes, fill);
    if (reader->readRow(rowIndex, buffer.data()) != 1) {
        throw std::runtime_error("readRow failed");
    }
    return buffer;
}

std::vector<std::vector<uint8_t>> ReaderHarness::rows(int32_t count, std::size_t bytes) {
    std::vector<std::vector<uint8_t>> all;
    for (int32_t y = 0; y < count; ++y) {
        all.push_back(row(y, bytes));
    }
    return all;
}

TarnTagValue ReaderHarness::tag(int32_t t) {
    TarnTagValue value = -12345;
    if (reader->getTag(t, &value) != 1) {
        throw std::runtime_error("tag not supported");
    }
    return value;
}
