// One input is one file. It goes through everything a host does with a
// file, with exactly sized buffers; any broken promise aborts, so libFuzzer
// reports it like a crash and keeps the input.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "HostSession.h"

extern "C" TarnFileAnalyzer* newTarnFileAnalyzer();

namespace {
// Rows of a pass stop beyond this many bytes, so that a header claiming
// 65536 rows of 196608 bytes costs seconds, not minutes; the first rows of
// such images, where buffer sizes go wrong, are still read.
constexpr std::size_t kPassBudget = 256u << 10;

void fail(const char* why) {
    std::fprintf(stderr, "broken promise: %s\n", why);
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::unique_ptr<TarnFileAnalyzer> analyzer(newTarnFileAnalyzer());
    if (!analyzer) fail("no analyzer");
    hostkit::MemoryStream stream(std::vector<uint8_t>(data, data + size));
    hostsession::SessionOptions options;
    options.keepRows = false;
    options.passBudget = kPassBudget;
    const hostsession::SessionRecord record = hostsession::runHostSession(*analyzer, stream, options);

    for (const std::string& problem : record.problems) fail(problem.c_str());
    // A stream that keeps its promises leaves nothing to fail but the file itself.
    if (record.identifyNamed != record.identifyUnnamed) fail("identify depends on being given the name");
    if (!record.readerMade) fail("no reader");
    if (record.opened == 1) {
        if (record.firstPass.failed || record.restart.failed || record.afterStrip.failed) fail("a row call answered 0");
        if (record.stripResult != 1) fail("readStrip answered 0 on a whole file");
        if (record.reopened != 1) fail("reopening after close failed");
    }
    return 0;
}
