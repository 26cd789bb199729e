// Whole-picture decoding of every synthetic kind with every kernel set the
// processor runs, each over a copy of its output at the memory's rate, in
// one run whose rounds interleave kinds and sets so that a busy machine
// slows all of them alike. Prints per kind and set the median time, its
// ratio to the copy, the rounds' spread, and the target ratio.
//   tarnpcx_kernel_bench [--side=N] [--rounds=N] [--sets=A,B] [--kinds=A,B]
// Pin it to one core (taskset) for figures worth comparing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ImageSession.h"
#include "KernelSets.h"
#include "MemoryStream.h"
#include "ModuleExports.h"
#include "PcxFileReaderPeer.h"
#include "SyntheticImages.h"
#include "TarnFileAnalyzer.h"

namespace {

using pcxwriter::SyntheticKind;
using Clock = std::chrono::steady_clock;

struct KindCase {
    SyntheticKind kind = SyntheticKind::Photo8;
    double target = 0;  // decode time over the copy's, to reach
    std::unique_ptr<hostkit::MemoryStream> stream{};  // the file, made once: each decode reopens it
    std::size_t outputBytes = 0;
    std::vector<double> copyMs{};
    std::vector<std::vector<double>> decodeMs{};  // per set
};

// Copies of `bytes` from and to memory the caches do not hold: slices of
// an arena several times the size of a last-level cache, taken in turn, so
// that a small picture's floor is the memory's and not the cache's.
class ColdCopy {
public:
    explicit ColdCopy(std::size_t largest) : arena_(std::max<std::size_t>(512u << 20, 2 * largest), 0x5A) {}
    double timeMs(std::size_t bytes) {
        const std::size_t slots = arena_.size() / std::max<std::size_t>(bytes, 1);
        const uint8_t* from = arena_.data() + (next_ % slots) * bytes;
        next_ = (next_ + 1) % slots;
        uint8_t* to = arena_.data() + next_ * bytes;
        const Clock::time_point start = Clock::now();
        std::memcpy(to, from, bytes);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        sink_ += to[bytes / 2];
        return ms;
    }
    unsigned sink() const { return sink_; }

private:
    std::vector<uint8_t> arena_;
    std::size_t next_ = 0;
    unsigned sink_ = 0;
};

// Whether `name` is in the comma-separated `list`; an empty list holds every name.
bool listed(const std::string& list, const char* name) {
    if (list.empty()) return true;
    const std::string wanted = "," + list + ",";
    return wanted.find("," + std::string(name) + ",") != std::string::npos;
}

// Decodes the whole picture into `image` with `set`, as a host does: open,
// the attributes, every row in order. Returns the bytes made, 0 on failure.
std::size_t decode(TarnFileAnalyzer& analyzer, const KindCase& c, const KernelSet& set, std::vector<uint8_t>& image) {
    hostkit::ImageSession session;
    if (session.open(analyzer, *c.stream) != hostkit::ImageSession::Opened::Yes || !session.readAttributes() ||
        !PcxFileReaderPeer::forceKernels(*session.reader(), set)) {
        return 0;
    }
    const std::size_t rowBytes = session.rowBytes();
    const auto height = static_cast<std::size_t>(session.attributes().height);
    if (image.size() < rowBytes * height) image.resize(rowBytes * height);
    for (std::size_t y = 0; y < height; ++y) {
        if (!session.readRow(static_cast<int32_t>(y), image.data() + y * rowBytes)) return 0;
    }
    return rowBytes * height;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The rounds' spread around the median: (third quartile - first) / median.
double spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double m = median(values);
    return m > 0 ? (values[(3 * n) / 4 < n ? (3 * n) / 4 : n - 1] - values[n / 4]) / m : 0;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t side = 8000;
    int rounds = 9;
    std::string setList;
    std::string kindList;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--side=", 7) == 0) {
            side = std::max(64, std::atoi(argv[i] + 7));
        } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::max(1, std::atoi(argv[i] + 9));
        } else if (std::strncmp(argv[i], "--sets=", 7) == 0) {
            setList = argv[i] + 7;
        } else if (std::strncmp(argv[i], "--kinds=", 8) == 0) {
            kindList = argv[i] + 8;
        } else {
            std::fprintf(stderr, "usage: %s [--side=N] [--rounds=N] [--sets=A,B] [--kinds=A,B]\n", argv[0]);
            return 2;
        }
    }
    std::vector<const KernelSet*> sets;
    for (int32_t i = 0; i < builtKernelSetCount(); ++i) {
        if (processorRuns(builtKernelSet(i)) && listed(setList, builtKernelSet(i).name)) sets.push_back(&builtKernelSet(i));
    }
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(newTarnFileAnalyzer());
    if (analyzer == nullptr) return 1;

    const std::pair<SyntheticKind, double> kinds[] = {
        {SyntheticKind::Photo8, 4.5},  {SyntheticKind::Photo24, 4.5}, {SyntheticKind::Dithered1, 5.0},
        {SyntheticKind::Planar4, 3.0}, {SyntheticKind::Packed4, 3.5}, {SyntheticKind::Packed2, 2.0},
        {SyntheticKind::Screenshot8, 1.3},
    };
    std::vector<KindCase> cases;
    for (const auto& kind : kinds) {
        if (!listed(kindList, pcxwriter::syntheticKindName(kind.first))) continue;
        cases.emplace_back();
        cases.back().kind = kind.first;
        cases.back().target = kind.second;
    }
    std::vector<uint8_t> image;
    std::vector<uint8_t> reference;
    for (KindCase& c : cases) {
        c.stream = std::make_unique<hostkit::MemoryStream>(pcxwriter::syntheticPcx(c.kind, side, side), false);
        c.decodeMs.resize(sets.size());
        // Every set must make the portable set's bytes for its time to count.
        c.outputBytes = decode(*analyzer, c, portableKernelSet(), reference);
        for (const KernelSet* set : sets) {
            if (c.outputBytes == 0 || decode(*analyzer, c, *set, image) != c.outputBytes ||
                std::memcmp(image.data(), reference.data(), c.outputBytes) != 0) {
                std::fprintf(stderr, "%s: the %s set decodes differently\n", pcxwriter::syntheticKindName(c.kind),
                             set->name);
                return 1;
            }
        }
    }
    reference = {};

    std::size_t largest = 0;
    for (const KindCase& c : cases) largest = std::max(largest, c.outputBytes);
    ColdCopy copier(largest);
    unsigned sink = 0;
    for (int round = 0; round < rounds; ++round) {
        for (KindCase& c : cases) {
            c.copyMs.push_back(copier.timeMs(c.outputBytes));
            c.copyMs.push_back(copier.timeMs(c.outputBytes));
            // The sets in a different order each round.
            for (std::size_t k = 0; k < sets.size(); ++k) {
                const std::size_t s = (k + static_cast<std::size_t>(round)) % sets.size();
                const Clock::time_point start = Clock::now();
                const std::size_t made = decode(*analyzer, c, *sets[s], image);
                c.decodeMs[s].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                sink += static_cast<unsigned>(made) + image[made / 2];
            }
        }
    }

    std::printf("%d x %d, %d rounds; ms are medians, +-%% the quartiles' spread over the median\n", side, side, rounds);
    std::printf("%-12s %9s %11s", "kind", "output MB", "copy ms");
    for (const KernelSet* set : sets) std::printf(" %18s", (std::string(set->name) + " ms / x copy").c_str());
    std::printf(" %7s\n", "target");
    for (const KindCase& c : cases) {
        const double copy = median(c.copyMs);
        std::printf("%-12s %9.1f %6.2f +-%2.0f%%", pcxwriter::syntheticKindName(c.kind),
                    static_cast<double>(c.outputBytes) / 1e6, copy, 100 * spread(c.copyMs));
        for (std::size_t s = 0; s < sets.size(); ++s) {
            const double ms = median(c.decodeMs[s]);
            std::printf(" %6.2f +-%2.0f%% %5.2f", ms, 100 * spread(c.decodeMs[s]), ms / copy);
        }
        std::printf(" %7.1f\n", c.target);
    }
    return sink + copier.sink() == 0xFFFFFFFFu ? 1 : 0;
}
