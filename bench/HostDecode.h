#ifndef TARNPCX_BENCH_HOST_DECODE_H
#define TARNPCX_BENCH_HOST_DECODE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ModuleLoader.h"
#include "TarnStream.h"

// Decodes whole images through the loaded module file, as a host does:
// analyzer, reader, open, the attribute tags, then every row in order.
class HostDecoder {
public:
    // False when the module cannot be loaded; error() says why.
    bool load(const std::string& modulePath);
    const std::string& error() const { return error_; }

    // Rows go one after another into image, which grows only when too small,
    // so repeated decodes reuse it. Returns the bytes delivered, 0 on failure.
    std::size_t decode(TarnStream& stream, std::vector<uint8_t>& image);

    // The same, with one row buffer that every row overwrites: what a
    // host does that converts rows as they arrive.
    std::size_t decodeRowByRow(TarnStream& stream, std::vector<uint8_t>& row);

private:
    std::size_t run(TarnStream& stream, std::vector<uint8_t>& buffer, bool wholeImage);

    hostkit::ModuleLoader loader_;
    std::string error_;
};

#endif
