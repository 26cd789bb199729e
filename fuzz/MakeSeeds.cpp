// Writes the fuzzer's seed files into a folder: every fixture kind, each
// also one to seven pixels wider, so that every tail of a partly used last
// byte is there to start from; and for every layout, rows wide enough for
// the vector decoders over data cut inside a run or just after zero-length
// runs, where a decoder that stores ahead of itself must give back what the
// row held.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "FixtureKinds.h"
#include "PcxWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool writeFile(const std::string& path, const Bytes& file) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

struct Layout {
    const char* name;
    uint8_t bits, planes;
    int32_t width;  // scan lines of 200 to 300 bytes, past the vector decoders' reach
};
constexpr Layout kLayouts[] = {
    {"Mono", 1, 1, 1800},   {"Planar2", 1, 2, 960},  {"Planar3", 1, 3, 640}, {"Planar4", 1, 4, 480},
    {"Packed2", 2, 1, 900}, {"Packed4", 4, 1, 450},  {"Indexed8", 8, 1, 240}, {"Rgb24", 8, 3, 90},
    {"EmptyRows", 1, 0, 1800},
};

// How the data ends once it has decoded about the cut's worth of bytes.
// Zero-length runs are valued 0, as encoders that write them do.
enum class Ending { ZeroRun, ZeroRuns, Marker, ZeroRunsThenMarker, RunOverTheRow };
struct EndingName {
    Ending ending;
    const char* name;
};
constexpr EndingName kEndings[] = {{Ending::ZeroRun, "zero-run"},
                                   {Ending::ZeroRuns, "zero-runs"},
                                   {Ending::Marker, "marker"},
                                   {Ending::ZeroRunsThenMarker, "zero-runs-marker"},
                                   {Ending::RunOverTheRow, "long-run"}};

// Literal stretches, runs of every length and now and then a zero-length
// run, so that the vector decoders meet those inside a row too, decoding to
// at least `bytes`; then the ending. Zero-length runs at the end come in
// enough number (40, 80 input bytes) for a block's worth to be all of the
// input left.
Bytes cutData(int32_t bytes, Ending ending, uint32_t seed) {
    Bytes out;
    uint32_t noise = seed;
    const auto next = [&noise](uint32_t range) {
        noise = noise * 1664525u + 1013904223u;
        return (noise >> 8) % range;
    };
    for (int32_t made = 0; made < bytes;) {
        const uint32_t token = next(12);
        if (token == 0) {
            out.insert(out.end(), {0xC0, 0x00});
        } else if (token < 5) {
            const uint32_t length = 1 + next(63);
            out.push_back(static_cast<uint8_t>(0xC0 | length));
            out.push_back(static_cast<uint8_t>(next(256)));
            made += static_cast<int32_t>(length);
        } else {
            for (uint32_t i = 1 + next(40); i > 0; --i, ++made) out.push_back(static_cast<uint8_t>(next(0xC0)));
        }
    }
    const auto zeroRuns = [&out](int32_t count) {
        for (int32_t i = 0; i < count; ++i) out.insert(out.end(), {0xC0, 0x00});
    };
    switch (ending) {
        case Ending::ZeroRun: zeroRuns(1); break;
        case Ending::ZeroRuns: zeroRuns(40); break;
        case Ending::Marker: out.push_back(0xC7); break;
        case Ending::ZeroRunsThenMarker:
            zeroRuns(40);
            out.push_back(0xFF);
            break;
        case Ending::RunOverTheRow:
            out.insert(out.end(), {0xFF, 0x3C, 0xC0, 0x11});
            break;
    }
    return out;
}

// Header, then data cut inside the first or second scan line. The 256-colour
// kind keeps its trailer, so its input ends in the trailer: there the data is
// cut mid-line just the same and the trailer's table ends as the data would.
Bytes cutFile(const Layout& layout, int32_t cutLines2, Ending ending) {
    pcxwriter::PcxSpec spec = pcxwriter::makeSpec(layout.bits, layout.planes, layout.width, 4);
    spec.trailer = false;
    const int32_t lineBytes = pcxwriter::bytesPerLineFor(spec) * (layout.planes == 0 ? 1 : layout.planes);
    Bytes file = pcxwriter::writeHeader(spec);
    const uint32_t seed = static_cast<uint32_t>(layout.width * 31 + cutLines2 * 7 + static_cast<int>(ending));
    const Bytes data = cutData(lineBytes * cutLines2 / 2, ending, seed);
    file.insert(file.end(), data.begin(), data.end());
    if (layout.bits == 8 && layout.planes == 1) {
        Bytes table(768, 0x21);
        const Bytes tail = cutData(0, ending, seed);
        std::copy(tail.begin(), tail.end(), table.end() - static_cast<std::ptrdiff_t>(tail.size()));
        file.push_back(0x0C);
        file.insert(file.end(), table.begin(), table.end());
    }
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    for (const fixturekinds::FixtureKind& base : fixturekinds::fixtureKinds()) {
        for (int32_t wider = 0; wider < 8; ++wider) {
            fixturekinds::FixtureKind kind = base;
            kind.width += wider;
            if (!writeFile(folder + "/" + base.name + "+" + std::to_string(wider) + ".pcx",
                           fixturekinds::buildFixture(kind))) {
                return 1;
            }
        }
    }
    for (const Layout& layout : kLayouts) {
        // Half a line and one and a half lines in.
        for (const int32_t cutLines2 : {1, 3}) {
            for (const EndingName& ending : kEndings) {
                const std::string name = std::string(layout.name) + "-cut" + std::to_string(cutLines2) + "-" +
                                         ending.name + ".pcx";
                if (!writeFile(folder + "/" + name, cutFile(layout, cutLines2, ending.ending))) return 1;
            }
        }
    }
    return 0;
}
