#ifndef TARNPCX_TESTS_TOOL_FIXTURE_H
#define TARNPCX_TESTS_TOOL_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "PngFile.h"
#include "SampleImages.h"

// What the tool's process tests share: a scratch folder per test, and whole
// files in and out.
std::vector<uint8_t> fileBytes(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// Noise that no run-length encoding or deflate shortens, from a fixed seed.
std::vector<uint8_t> noiseBytes(std::size_t count, uint32_t state);

// A sample's file, and a sample by its name.
std::string samplePath(const samples::SampleImage& image);
const samples::SampleImage& sampleNamed(const std::string& name);
// The names of the files in a folder.
std::set<std::string> namesIn(const std::filesystem::path& folder);
// Text split at its newlines, none kept.
std::vector<std::string> linesOf(const std::string& text);
// The pixels and palette the PNG must hold for a sample, in the form
// readPngFile gives them.
void expectPngShowsSample(const PngFile& png, const samples::SampleImage& image);

class ToolFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path path(const std::string& name) const { return folder_ / name; }

    std::filesystem::path folder_;
};

#endif
