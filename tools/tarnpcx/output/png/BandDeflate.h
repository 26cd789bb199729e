#ifndef TARNPCX_TOOL_BAND_DEFLATE_H
#define TARNPCX_TOOL_BAND_DEFLATE_H

// Compressing bands of rows into one deflate stream, and its checksums.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "output/png/PngFilter.h"

namespace tarnpcx {

// Compression levels the tool offers: 1 fastest to 9 smallest.
constexpr int kMinLevel = 1;
constexpr int kMaxLevel = 9;
constexpr int kDefaultLevel = 2;

// Bytes that grow without being zeroed first, as the engines overwrite them.
class ByteBuffer {
public:
    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    void clear() { size_ = 0; }
    // Room for `extra` more bytes past size(); false when out of memory.
    bool reserveMore(std::size_t extra);
    void setSize(std::size_t size) { size_ = size; }
    bool append(const uint8_t* data, std::size_t size);

private:
    std::unique_ptr<uint8_t[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Compresses bands of bytes as raw deflate that ends on a byte boundary and
// leaves the stream open (unless it is the last band), so bands compressed
// apart, on any threads, join end to end into one deflate stream. Each band
// starts with an empty history. One per thread.
class BandDeflater {
public:
    // `imageBytes`: all the bands' bytes together, which sets how hard the
    // default level searches; `filter`: how the rows were filtered, which
    // sets what the engines look for.
    BandDeflater(int level, std::size_t imageBytes, RowFilter filter);
    ~BandDeflater();
    BandDeflater(const BandDeflater&) = delete;
    BandDeflater& operator=(const BandDeflater&) = delete;

    // Appends the compressed band to `out`; false when the engine failed
    // (out of memory, or a fault in it).
    bool compress(const uint8_t* data, std::size_t size, bool last, ByteBuffer& out);

    // The engine that serves levels 1 to 3: ISA-L when the tool was built
    // with it, else zlib; and the one that serves level 9: libdeflate or zlib.
    static const char* fastEngine();
    static const char* smallestEngine();

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

// zlib-stream checksums: of one band, and of two bands joined.
uint32_t adler32Of(uint32_t adler, const uint8_t* data, std::size_t size);
uint32_t adler32Joined(uint32_t first, uint32_t second, std::size_t secondSize);
// The PNG chunk checksum.
uint32_t crc32Of(uint32_t crc, const uint8_t* data, std::size_t size);

}  // namespace tarnpcx

#endif
