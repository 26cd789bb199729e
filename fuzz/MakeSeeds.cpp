// Writes the fuzzer's seed files, one per fixture kind, into a folder.
#include <cstdio>
#include <fstream>
#include <string>

#include "FixtureKinds.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    for (const fixturekinds::FixtureKind& kind : fixturekinds::fixtureKinds()) {
        const std::vector<uint8_t> file = fixturekinds::buildFixture(kind);
        const std::string path = std::string(argv[1]) + "/" + kind.name + ".pcx";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
