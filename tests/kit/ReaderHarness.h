#ifndef TARNPCX_TESTS_READER_HARNESS_H
#define TARNPCX_TESTS_READER_HARNESS_H

#include <cstdint>
#include <memory>
#include <vector>

#include "MemoryStream.h"
#include "TarnFileAnalyzer.h"
#include "TarnFileReader.h"

// A reader made by the module's analyzer over a recording memory stream,
// with helpers for the calls tests make most.
class ReaderHarness {
public:
    explicit ReaderHarness(std::vector<uint8_t> file);
    ~ReaderHarness();

    int32_t open() { return reader->open(0); }
    // Row rowIndex into a buffer of `bytes` bytes pre-filled with `fill`.
    std::vector<uint8_t> row(int32_t rowIndex, std::size_t bytes, uint8_t fill = 0xEE);
    // All rows (first call index 0), each `bytes` long.
    std::vector<std::vector<uint8_t>> rows(int32_t count, std::size_t bytes);
    bool tag(int32_t tag, TarnTagValue& value) { return reader->getTag(tag, &value) == 1; }
    TarnTagValue tag(int32_t tag);

    hostkit::MemoryStream stream;
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer;
    std::unique_ptr<TarnFileReader, TarnReleaser> reader;
};

#endif
