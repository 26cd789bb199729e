// One input is one file. It goes through everything a host does with a
// file, with exactly sized buffers, once with every kernel set the
// processor runs: any broken promise aborts, and so does a set whose rows or
// answers differ from the portable set's, or portable rows that differ from
// the byte-at-a-time rules, so libFuzzer reports it like a crash and keeps
// the input.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ByteRules.h"
#include "HostSession.h"
#include "KernelSets.h"
#include "ModuleExports.h"
#include "PcxHeader.h"

namespace {
// Rows of a pass stop beyond this many bytes, so that a header claiming
// 65536 rows of 196608 bytes costs seconds, not minutes; the first rows of
// such images, where buffer sizes go wrong, are still read.
constexpr std::size_t kPassBudget = 256u << 10;
// What the host session fills a row buffer with before the first row.
constexpr uint8_t kRowFill = 0xA5;

// The sets every input runs through, portable first, with how many inputs
// each ran and on how many it opened the file and decoded rows.
struct SetCount {
    const KernelSet* set;
    unsigned long long inputs = 0;
    unsigned long long decoded = 0;
    unsigned long long rows = 0;
};

std::vector<SetCount>& setCounts() {
    static std::vector<SetCount> counts = [] {
        std::vector<SetCount> sets;
        for (int32_t i = 0; i < builtKernelSetCount(); ++i) {
            if (processorRuns(builtKernelSet(i))) sets.push_back(SetCount{&builtKernelSet(i)});
        }
        return sets;
    }();
    return counts;
}

// One line per set, which the fuzz stage picks out of the log.
void printSetCounts() {
    for (const SetCount& c : setCounts()) {
        std::fprintf(stderr, "kernel set %s: %llu inputs, %llu decoded, %llu rows\n", c.set->name, c.inputs,
                     c.decoded, c.rows);
    }
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "broken promise: %s\n", why.c_str());
    printSetCounts();
    std::abort();
}

struct PassView {
    const char* name;
    const hostsession::Pass& pass;
};

std::vector<PassView> passes(const hostsession::SessionRecord& r) {
    return {{"first pass", r.firstPass}, {"restart", r.restart}, {"pass after the strip", r.afterStrip},
            {"row 0 after reopening", r.reopenedRow0}};
}

// The first row and byte where two passes' rows part, or the row count
// where one delivered more; empty when they agree.
std::string whereRowsDiffer(const hostsession::Pass& wanted, const hostsession::Pass& got, std::size_t rowSize) {
    const std::size_t common = std::min(wanted.rows.size(), got.rows.size());
    const auto at = std::mismatch(wanted.rows.begin(), wanted.rows.begin() + static_cast<std::ptrdiff_t>(common),
                                  got.rows.begin());
    if (at.first != wanted.rows.begin() + static_cast<std::ptrdiff_t>(common)) {
        const std::size_t offset = static_cast<std::size_t>(at.first - wanted.rows.begin());
        const std::size_t row = rowSize == 0 ? 0 : offset / rowSize;
        return "row " + std::to_string(row) + " byte " + std::to_string(offset - row * rowSize) + ": " +
               std::to_string(*at.second) + " where " + std::to_string(*at.first) + " was wanted";
    }
    if (wanted.rowsDelivered != got.rowsDelivered || wanted.failed != got.failed) {
        return std::to_string(got.rowsDelivered) + " rows delivered where " + std::to_string(wanted.rowsDelivered) +
               " were wanted";
    }
    return {};
}

void expectSameAsPortable(const hostsession::SessionRecord& portable, const hostsession::SessionRecord& other,
                          const KernelSet& set) {
    const std::string who = std::string("the ") + set.name + " kernels ";
    if (other.opened != portable.opened || other.stripResult != portable.stripResult ||
        other.reopened != portable.reopened || other.rowSize != portable.rowSize ||
        !(other.attributes == portable.attributes)) {
        fail(who + "answered open, readStrip or the attributes unlike the portable ones");
    }
    const std::vector<PassView> wanted = passes(portable);
    const std::vector<PassView> got = passes(other);
    for (std::size_t p = 0; p < wanted.size(); ++p) {
        const std::string where = whereRowsDiffer(wanted[p].pass, got[p].pass, portable.rowSize);
        if (!where.empty()) fail(who + "differ from the portable ones in the " + wanted[p].name + ", " + where);
    }
}

// The first pass as the byte rules decode and convert it: the whole file
// after the header is the input, a line cut short by its end keeps what the
// row buffer (or the zeroed plane buffer) held, and the host's row buffer
// starts filled with kRowFill and keeps the last row's bytes.
hostsession::Pass firstPassByTheByteRules(const std::vector<uint8_t>& file, const hostsession::SessionRecord& r) {
    hostsession::Pass pass;
    pass.rowsDelivered = r.firstPass.rowsDelivered;
    pass.failed = r.firstPass.failed;
    const hostsession::LineGeometry& line = r.line;
    reference::Codec codec;
    codec.rowBytes = line.rowBytes;
    codec.skipBytes = line.skipBytes;
    codec.setInput(file.data() + PcxHeader::kSize, static_cast<int32_t>(file.size() - PcxHeader::kSize));
    uint8_t raw[PcxHeader::kSize];
    std::memcpy(raw, file.data(), sizeof raw);
    const PcxHeader header = parsePcxHeader(raw);
    const reference::LineShape shape{header.bitsPerPlane, header.planes, static_cast<int32_t>(r.attributes.image.width),
                                     header.bytesPerLine, line.rowBytes};
    const std::size_t planeBytes = static_cast<std::size_t>(header.bytesPerLine) * header.planes;
    std::vector<uint8_t> planes(line.planeBuffer ? planeBytes : 0, 0);
    std::vector<uint8_t> row(r.rowSize, kRowFill);
    for (int32_t y = 0; y < pass.rowsDelivered; ++y) {
        codec.beginLine();
        if (line.planeBuffer) {
            codec.resumeLine(planes.data());
            reference::assembleRow(shape, planes.data(), row.data());
        } else {
            codec.resumeLine(row.data());
        }
        pass.rows.insert(pass.rows.end(), row.begin(), row.end());
    }
    return pass;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setCounts();  // made before the handler is registered, so destroyed after it ran
    std::atexit(printSetCounts);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(newTarnFileAnalyzer());
    if (!analyzer) fail("no analyzer");
    const std::vector<uint8_t> file(data, data + size);
    hostsession::SessionRecord portable;
    for (SetCount& count : setCounts()) {
        hostkit::MemoryStream stream(file);
        hostsession::SessionOptions options;
        options.passBudget = kPassBudget;
        options.kernels = count.set;
        const hostsession::SessionRecord record = hostsession::runHostSession(*analyzer, stream, options);
        ++count.inputs;
        if (record.opened == 1) {
            ++count.decoded;
            count.rows += static_cast<unsigned long long>(record.firstPass.rowsDelivered);
        }

        const std::vector<std::string> breaches = hostsession::breachesOnFaithfulStream(record);
        if (!breaches.empty()) fail(std::string(count.set->name) + " kernels: " + breaches.front());
        if (count.set != &portableKernelSet()) {
            expectSameAsPortable(portable, record, *count.set);
            continue;
        }
        if (record.opened == 1) {
            const std::string where = whereRowsDiffer(firstPassByTheByteRules(file, record), record.firstPass,
                                                      record.rowSize);
            if (!where.empty()) fail("the portable kernels differ from the byte rules in the first pass, " + where);
        }
        portable = record;
    }
    return 0;
}
