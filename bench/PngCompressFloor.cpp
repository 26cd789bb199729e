// The floor of writing a PNG: ISA-L alone compressing the filtered rows a
// PNG holds (inflated from its IDAT chunks), in the tool's bands of about
// 256 KiB, each from a clean engine, on THREADS threads. For ISA-L's levels
// 1 and 2 it prints, per line, the level, the median milliseconds of RUNS
// runs and the compressed bytes.
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 as a plain int
// would reach the sign bit. Bytes 00 00 01 02 give 258.
uint32_t bigEndian(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// The filtered rows and their length, or false.
bool readRows(const char* path, std::vector<unsigned char>& rows, std::size_t& rowBytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    std::vector<unsigned char> png;
    unsigned char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) png.insert(png.end(), buffer, buffer + got);
    std::fclose(file);
    std::vector<unsigned char> idat;
    uint32_t width = 0, height = 0;
    unsigned bitsPerPixel = 0;
    // Starts past the 8-byte signature. A chunk costs 12 bytes beyond its body (length, type,
    // CRC), so the loop condition keeps the length and type readable; the CRC is skipped
    // unchecked.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = bigEndian(&png[at]);
        if (at + 12 + length > png.size()) return false;
        const unsigned char* type = &png[at + 4];
        const unsigned char* body = &png[at + 8];
        if (std::memcmp(type, "IHDR", 4) == 0) {
            width = bigEndian(body);
            height = bigEndian(body + 4);
            // Samples per pixel by PNG colour type: 2 is RGB, 6 RGBA, 4 grey with alpha; grey and
            // palette have one.
            const unsigned channels = body[9] == 2 ? 3 : body[9] == 6 ? 4 : body[9] == 4 ? 2 : 1;
            bitsPerPixel = body[8] * channels;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // The IDAT bodies together form one zlib stream, so they are joined before inflating.
            idat.insert(idat.end(), body, body + length);
        }
        at += 12 + length;
    }
    if (width == 0 || height == 0) return false;
    // Rounded up to whole bytes, plus the filter byte that leads each row: 10 pixels of 1 bit take
    // 2 + 1 = 3 bytes.
    rowBytes = (static_cast<std::size_t>(width) * bitsPerPixel + 7) / 8 + 1;
    rows.resize(rowBytes * height);
    uLongf size = rows.size();
    // Data longer than the rows makes uncompress fail; shorter data is caught by the size
    // comparison.
    return uncompress(rows.data(), &size, idat.data(), idat.size()) == Z_OK && size == rows.size();
}

// A view into the rows, which must stay alive and unresized while bands are in use.
struct Band {
    const unsigned char* data;
    std::size_t size;
    bool last;
};

// Returns the compressed size, or 0 on failure. Both buffers are scratch that the next call
// overwrites, so concurrent callers need their own.
std::size_t compressBand(const Band& band, int level, std::vector<uint8_t>& levelBuffer, std::vector<uint8_t>& out) {
    isal_zstream stream{};
    std::fill(levelBuffer.begin(), levelBuffer.end(), uint8_t{0});
    // Init resets the stream to defaults, so the settings must follow it.
    isal_deflate_init(&stream);
    stream.level = static_cast<uint32_t>(level);
    stream.level_buf = levelBuffer.data();
    stream.level_buf_size = static_cast<uint32_t>(levelBuffer.size());
    stream.gzip_flag = IGZIP_DEFLATE;
    stream.end_of_stream = band.last ? 1 : 0;
    // A sync flush ends a band on a byte boundary without closing the deflate stream, so that
    // bands can be joined; the last band closes it.
    stream.flush = band.last ? NO_FLUSH : SYNC_FLUSH;
    stream.next_in = const_cast<unsigned char*>(band.data);
    stream.avail_in = static_cast<uint32_t>(band.size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uint32_t>(out.size());
    // COMP_OK alone does not prove the band fitted: input left over means the output filled up.
    if (isal_deflate(&stream) != COMP_OK || stream.avail_in != 0) return 0;
    return out.size() - stream.avail_out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.png [THREADS [RUNS]]\n", argv[0]);
        return 2;
    }
    const unsigned threads = argc > 2 ? static_cast<unsigned>(std::max(1, std::atoi(argv[2]))) : 1;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::vector<unsigned char> rows;
    std::size_t rowBytes = 0;
    if (!readRows(argv[1], rows, rowBytes)) {
        std::fprintf(stderr, "%s: not a PNG this reads\n", argv[1]);
        return 1;
    }
    // The tool's band: as many rows as fit in 256 KiB, at least one.
    const std::size_t bandRows = std::max<std::size_t>(1, 256 * 1024 / rowBytes);
    std::vector<Band> bands;
    // With rows of 24001 bytes a band is 10 rows, 240010 bytes; the final band takes what remains
    // and alone is marked last.
    for (std::size_t at = 0; at < rows.size(); at += bandRows * rowBytes) {
        const std::size_t size = std::min(bandRows * rowBytes, rows.size() - at);
        bands.push_back({rows.data() + at, size, at + size == rows.size()});
    }
    for (int level = 1; level <= 2; ++level) {
        std::vector<double> times;
        std::size_t total = 0;
        for (int run = 0; run <= runs; ++run) {  // the first warms up and is not counted
            // Threads claim bands through this counter, so each band is compressed once per run
            // whatever the thread count.
            std::atomic<std::size_t> next{0};
            std::atomic<std::size_t> bytes{0};
            std::atomic<bool> failed{false};
            const auto work = [&] {
                std::vector<uint8_t> levelBuffer(level == 1 ? ISAL_DEF_LVL1_DEFAULT : ISAL_DEF_LVL2_DEFAULT);
                std::vector<uint8_t> out(bandRows * rowBytes * 2 + 1024);
                for (std::size_t i; (i = next.fetch_add(1)) < bands.size();) {
                    const std::size_t size = compressBand(bands[i], level, levelBuffer, out);
                    if (size == 0) failed = true;
                    bytes += size;
                }
            };
            const auto start = std::chrono::steady_clock::now();
            std::vector<std::thread> pool;
            // Counts from 1 because the main thread works too; one thread means an empty pool.
            for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
            work();
            for (std::thread& t : pool) t.join();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (failed) {
                std::fprintf(stderr, "ISA-L failed\n");
                return 1;
            }
            if (run > 0) times.push_back(ms);
            // Overwritten by every run, so the last run's size is printed.
            total = bytes;
        }
        std::sort(times.begin(), times.end());
        // For an even number of runs this is the upper middle value: of 4, the third smallest.
        std::printf("%d %.2f %zu\n", level, times[times.size() / 2], total);
    }
    return 0;
}
