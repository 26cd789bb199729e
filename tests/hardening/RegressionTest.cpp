/*
 * Runs each .pcx file of a corpus folder through one host session and fails on any promise the
 * reader breaks, whether or not it accepts the file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "HostSession.h"
#include "ModuleExports.h"

namespace {

// A refused file is no breach in itself: the row, strip and reopen checks apply only once open has
// answered 1.
std::vector<std::string> sessionBreaches(const std::vector<uint8_t>& file) {
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(newTarnFileAnalyzer());
    hostkit::MemoryStream stream(file);
    return hostsession::breachesOnFaithfulStream(hostsession::runHostSession(*analyzer, stream));
}

// Files from other programs, including broken ones and other fuzzers'
// finds, go through the same session as the fuzzer's inputs.
TEST(Regression, EveryRealFileKeepsTheSessionsPromises) {
    const std::filesystem::path folder = TARNPCX_CORPUS_DIR;
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".pcx") continue;
        std::string bytes;
        ASSERT_TRUE(readFileBytes(entry.path().string(), bytes)) << entry.path();
        const std::vector<std::string> breaches = sessionBreaches(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        EXPECT_TRUE(breaches.empty()) << entry.path().filename() << hostsession::listed(breaches);
        ++files;
    }
    // A missing folder skips the test, but a folder without a .pcx file fails it.
    EXPECT_GT(files, 0);
}

}  // namespace
