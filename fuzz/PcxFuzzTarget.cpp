// One input is one file. It goes through everything a host does with a
// file, with exactly sized buffers; any broken promise aborts, so libFuzzer
// reports it like a crash and keeps the input.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "HostSession.h"
#include "ModuleExports.h"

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
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(newTarnFileAnalyzer());
    if (!analyzer) fail("no analyzer");
    hostkit::MemoryStream stream(std::vector<uint8_t>(data, data + size));
    hostsession::SessionOptions options;
    options.keepRows = false;
    options.passBudget = kPassBudget;
    const hostsession::SessionRecord record = hostsession::runHostSession(*analyzer, stream, options);

    const std::vector<std::string> breaches = hostsession::breachesOnFaithfulStream(record);
    if (!breaches.empty()) fail(breaches.front().c_str());
    return 0;
}
