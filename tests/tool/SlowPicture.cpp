/*
 * Encodes one 20000-pixel RGB scan line and writes it 600 times after the header, so making the
 * file is quick while whoever converts it has the full height to work through.
 */
#include "SlowPicture.h"

#include <cstdint>
#include <fstream>
#include <vector>

#include "PcxWriter.h"

void writeSlowRgb(const std::filesystem::path& file) {
    const pcxwriter::PcxSpec spec = pcxwriter::makeSpec(8, 3, 20000, 600);
    std::vector<uint8_t> line(3 * 20000);
    for (std::size_t i = 0; i < line.size(); ++i) {
        // The square makes neighbouring bytes differ almost throughout, leaving run-length
        // encoding few runs.
        line[i] = static_cast<uint8_t>((i * i * 37 + i / 3) & 0xFF);
    }
    const std::vector<uint8_t> encodedLine = pcxwriter::encodeRunLength(line.data(), line.size());
    std::ofstream out(file, std::ios::binary);
    const std::vector<uint8_t> header = pcxwriter::writeHeader(spec);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    for (int32_t y = 0; y < spec.height; ++y) {
        out.write(reinterpret_cast<const char*>(encodedLine.data()), static_cast<std::streamsize>(encodedLine.size()));
    }
}
