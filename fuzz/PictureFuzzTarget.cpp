// One input is one picture file, read as tarnpcx reads the pictures it
// writes PCX from (PNG through libspng, netpbm through libnetpbm): every row,
// the colour census, the layout it leads to, each row mapped and encoded,
// and the vector line encoder held to the portable one. A crash, a
// sanitizer report or a difference aborts.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "colours/PictureColors.h"
#include "input/InputFile.h"
#include "input/PictureReader.h"
#include "output/pcx/PcxLineEncoder.h"
#include "output/pcx/PcxRowWriter.h"

namespace {
// Pictures beyond this are opened, but their rows not read: the fuzzer's
// time goes to headers and damage, not to decoding large blank pictures.
constexpr uint64_t kMostPixels = 1 << 20;

void checkEncoder(const std::vector<uint8_t>& line) {
    std::vector<uint8_t> a(tarnpcx::mostEncodedBytes(line.size())), b(a.size());
    const std::size_t na = tarnpcx::encodeScanLine(line.data(), line.size(), a.data());
    const std::size_t nb = tarnpcx::encodeScanLinePortable(line.data(), line.size(), b.data());
    if (na != nb || !std::equal(a.begin(), a.begin() + static_cast<long>(na), b.begin())) {
        std::fprintf(stderr, "vector line encoder differs from the portable one\n");
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The reader takes a named input: a memory file stands in for one.
    const int fd = memfd_create("picture", 0);
    if (fd < 0) return 0;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    std::vector<uint8_t> line(data, data + std::min<std::size_t>(size, 4096));
    checkEncoder(line);
    tarnpcx::InputFile input;
    const std::string loaded = input.load("/proc/self/fd/" + std::to_string(fd));
    close(fd);
    if (!loaded.empty()) return 0;
    std::string error;
    std::unique_ptr<tarnpcx::PictureReader> reader = tarnpcx::PictureReader::open(input, error);
    if (reader == nullptr) return 0;
    const tarnpcx::PictureFacts facts = reader->facts();
    if (static_cast<uint64_t>(facts.width) * facts.height > kMostPixels) return 0;
    const tarnpcx::Rgb grey{128, 128, 128};
    tarnpcx::ColorPlan plan;
    plan.background = grey;
    const tarnpcx::PictureMapping probe(facts, tarnpcx::PcxLayoutChoice{8, 3}, {}, false, grey);
    tarnpcx::ColorCensus census;
    std::vector<uint8_t> row(reader->rowBytes()), opaque(3 * static_cast<std::size_t>(facts.width));
    const bool alpha = facts.samples == tarnpcx::PictureSamples::GreyAlpha ||
                       facts.samples == tarnpcx::PictureSamples::RgbAlpha;
    for (uint32_t y = 0; y < facts.height; ++y) {
        if (!reader->readRow(row.data())) return 0;
        if (alpha && !probe.flatten(row.data(), y, opaque.data(), error)) std::abort();  // a background is given
        census.addRow(alpha ? opaque.data() : row.data(), facts.width, probe.opaqueSamples());
    }
    const tarnpcx::KindChoice choice = tarnpcx::choosePictureKind(facts, plan, census);
    if (!choice.refusal.empty() || !reader->rewind()) return 0;
    const bool indexed = facts.samples == tarnpcx::PictureSamples::Indexed;
    const tarnpcx::PictureMapping mapping(facts, choice.layout, choice.table, choice.keepIndices, grey);
    const int32_t bytesPerLine = tarnpcx::pcxBytesPerLine(facts.width, choice.layout);
    std::vector<uint8_t> stored(choice.layout.rgb() ? 3 * static_cast<std::size_t>(facts.width) : facts.width);
    std::vector<uint8_t> scratch, encoded;
    for (uint32_t y = 0; y < facts.height; ++y) {
        if (!reader->readRow(row.data())) return 0;
        // A census-made table holds every colour; only a palette index
        // beyond its palette may be refused.
        if (!mapping.pcxRow(row.data(), y, stored.data(), error)) {
            if (!indexed) std::abort();
            return 0;
        }
        encoded.clear();
        tarnpcx::encodePcxRow(stored.data(), facts.width, choice.layout, bytesPerLine, scratch, encoded);
        checkEncoder(scratch);
    }
    return 0;
}
