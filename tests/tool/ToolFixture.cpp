#include "ToolFixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

std::vector<uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void ToolFolderTest::SetUp() {
    char pattern[] = "/tmp/tarnpcx-tool-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
}

void ToolFolderTest::TearDown() { fs::remove_all(folder_); }

std::vector<uint8_t> noiseBytes(std::size_t count, uint32_t state) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}
