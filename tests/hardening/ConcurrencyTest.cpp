/*
 * Checks that one analyzer shared by several threads gives the same results as when used alone. A
 * single-threaded pass first records a session for each fixture file; the threads then replay
 * those files and compare against the records, which nobody changes any more. Mismatches are
 * collected per thread and reported after all have joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FixtureKinds.h"
#include "HostSession.h"
#include "ModuleExports.h"

namespace {

using hostsession::SessionRecord;

// Many threads decode different files at the same moment through one
// analyzer; each must see exactly what a lone thread sees.
TEST(Concurrency, ThreadsSharingOneAnalyzerDecodeAsOneThreadDoes) {
    std::vector<std::vector<uint8_t>> files;
    for (const fixturekinds::FixtureKind& kind : fixturekinds::fixtureKinds()) {
        files.push_back(fixturekinds::buildFixture(kind));
    }
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(newTarnFileAnalyzer());
    ASSERT_TRUE(analyzer);
    std::vector<SessionRecord> alone;
    for (const std::vector<uint8_t>& file : files) {
        hostkit::MemoryStream stream(file);
        alone.push_back(hostsession::runHostSession(*analyzer, stream));
        // The records serve as the expected values, so a session with problems ends the test here.
        ASSERT_TRUE(alone.back().problems.empty());
    }

    constexpr int kThreads = 8;
    constexpr int kRounds = 16;
    std::atomic<int> ready{0};
    // Each thread appends only to its own element, and the outer vector never resizes, so no lock
    // is needed.
    std::vector<std::vector<std::string>> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();  // start together
            for (std::size_t n = 0; n < files.size() * kRounds; ++n) {
                // Staggered starts put threads on different files: with 10 files, thread 2 begins
                // at index 6. Each thread still visits every file kRounds times.
                const std::size_t i = (n + static_cast<std::size_t>(t) * 3) % files.size();
                hostkit::MemoryStream stream(files[i]);
                const SessionRecord seen = hostsession::runHostSession(*analyzer, stream);
                const SessionRecord& expected = alone[i];
                if (!seen.problems.empty() || !(seen.attributes == expected.attributes) ||
                    seen.firstPass.rows != expected.firstPass.rows || seen.afterStrip.rows != expected.afterStrip.rows ||
                    seen.stripResult != expected.stripResult) {
                    failures[static_cast<std::size_t>(t)].push_back("file " + std::to_string(i));
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        // The streamed message is evaluated only on failure, so front() is not called on an empty
        // list.
        EXPECT_TRUE(failures[static_cast<std::size_t>(t)].empty())
            << "thread " << t << " differs on " << failures[static_cast<std::size_t>(t)].front();
    }
}

}  // namespace
