// Writes the fuzzer's seed files into a folder: every fixture kind, each
// also one to seven pixels wider, so that every tail of a partly used last
// byte is there to start from.
#include <cstdio>
#include <fstream>
#include <string>

#include "FixtureKinds.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    for (const fixturekinds::FixtureKind& base : fixturekinds::fixtureKinds()) {
        for (int32_t wider = 0; wider < 8; ++wider) {
            fixturekinds::FixtureKind kind = base;
            kind.width += wider;
            const std::vector<uint8_t> file = fixturekinds::buildFixture(kind);
            const std::string path = std::string(argv[1]) + "/" + base.name + "+" + std::to_string(wider) + ".pcx";
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
