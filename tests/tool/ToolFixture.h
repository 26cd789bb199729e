#ifndef TARNPCX_TESTS_TOOL_FIXTURE_H
#define TARNPCX_TESTS_TOOL_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What the tool's process tests share: a scratch folder per test, and whole
// files in and out.
std::vector<uint8_t> fileBytes(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// Noise that no run-length encoding or deflate shortens, from a fixed seed.
std::vector<uint8_t> noiseBytes(std::size_t count, uint32_t state);

class ToolFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path path(const std::string& name) const { return folder_ / name; }

    std::filesystem::path folder_;
};

#endif
