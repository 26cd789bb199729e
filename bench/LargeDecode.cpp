// Writes a large synthetic PCX file row by row (8-bit photo unless a kind is
// named; SIDE x SIDE, or WIDTHxHEIGHT), or decodes one from a file stream
// into a single row buffer and reports the time per output byte. Run the
// decode under heaptrack or massif to see what the module holds, or under
// callgrind to count instructions.
//   tarnpcx_large_decode write FILE SIDE|WIDTHxHEIGHT [KIND]
//   tarnpcx_large_decode read FILE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FileStream.h"
#include "HostDecode.h"
#include "SyntheticImages.h"

namespace {

bool kindNamed(const char* name, pcxwriter::SyntheticKind& kind) {
    for (int k = 0; k < pcxwriter::kSyntheticKinds; ++k) {
        kind = static_cast<pcxwriter::SyntheticKind>(k);
        if (std::strcmp(name, pcxwriter::syntheticKindName(kind)) == 0) return true;
    }
    return false;
}

// "SIDE" or "WIDTHxHEIGHT", each at least 1.
bool sizeNamed(const char* text, int32_t& width, int32_t& height) {
    char* end = nullptr;
    width = static_cast<int32_t>(std::strtol(text, &end, 10));
    height = width;
    if (*end == 'x') {
        height = static_cast<int32_t>(std::strtol(end + 1, &end, 10));
    }
    return *end == '\0' && width > 0 && height > 0;
}

int writeFile(const char* path, int32_t width, int32_t height, pcxwriter::SyntheticKind kind) {
    using namespace pcxwriter;
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        std::perror(path);
        return 1;
    }
    PcxSpec spec = syntheticSpec(kind, width, height);
    // Distinct colours in both palettes, so that converters timed on the file
    // cannot collapse it to one colour (decoding alone never looks at them).
    for (std::size_t i = 0; i < 256; ++i) {
        spec.trailerPalette[3 * i] = static_cast<uint8_t>(i);
        spec.trailerPalette[3 * i + 1] = static_cast<uint8_t>(255 - i);
        spec.trailerPalette[3 * i + 2] = static_cast<uint8_t>(i * 5);
    }
    // Entries 0 and 1 black and white, as readers differ on whether a
    // 1-bit file's header colours apply.
    for (std::size_t i = 1; i < 16; ++i) {
        spec.headerPalette[3 * i] = static_cast<uint8_t>(i == 1 ? 255 : i * 17);
        spec.headerPalette[3 * i + 1] = static_cast<uint8_t>(i == 1 ? 255 : 255 - i * 17);
        spec.headerPalette[3 * i + 2] = static_cast<uint8_t>(i == 1 ? 255 : i * 85);
    }
    PcxSpec oneRow = spec;
    oneRow.height = 1;
    const std::vector<uint8_t> header = writeHeader(spec);
    std::fwrite(header.data(), 1, header.size(), out);
    for (int32_t y = 0; y < height; ++y) {
        const std::vector<uint8_t> line = layoutScanlines(oneRow, syntheticRow(kind, width, y));
        const std::vector<uint8_t> encoded = encodeRunLength(line.data(), line.size());
        std::fwrite(encoded.data(), 1, encoded.size(), out);
    }
    if (spec.bitsPerPlane == 8 && spec.planes == 1) {
        std::fputc(0x0C, out);
        std::fwrite(spec.trailerPalette.data(), 1, spec.trailerPalette.size(), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}

int readFile(const char* path) {
    HostDecoder decoder;
    if (!decoder.load(TARNPCX_MODULE_PATH)) {
        std::fprintf(stderr, "%s\n", decoder.error().c_str());
        return 1;
    }
    hostkit::FileStream stream(path);
    if (!stream.good()) {
        std::fprintf(stderr, "%s\n", stream.error().c_str());
        return 1;
    }
    std::vector<uint8_t> row;
    const auto start = std::chrono::steady_clock::now();
    const std::size_t bytes = decoder.decodeRowByRow(stream, row);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (bytes == 0) {
        std::fprintf(stderr, "decode failed\n");
        return 1;
    }
    std::printf("%zu output bytes in %.6f s: %.3f ns per byte, row buffer %zu bytes\n", bytes, took.count(),
                took.count() * 1e9 / static_cast<double>(bytes), row.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    pcxwriter::SyntheticKind kind = pcxwriter::SyntheticKind::Photo8;
    int32_t width = 0;
    int32_t height = 0;
    if ((argc == 4 || (argc == 5 && kindNamed(argv[4], kind))) && std::strcmp(argv[1], "write") == 0 &&
        sizeNamed(argv[3], width, height)) {
        return writeFile(argv[2], width, height, kind);
    }
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
        return readFile(argv[2]);
    }
    std::fprintf(stderr, "usage: %s write FILE SIDE|WIDTHxHEIGHT [KIND] | read FILE\n", argv[0]);
    return 2;
}
