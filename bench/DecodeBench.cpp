// Decoding speed of every image kind through the loaded module, next to a
// memcpy of the same output and, when built with them, general image libraries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "HostDecode.h"
#include "MemoryStream.h"
#include "ReferenceLibraries.h"
#include "SyntheticImages.h"

namespace {

using pcxwriter::SyntheticKind;

// Registered benchmarks hold a pointer to their case, so the vector of these must not grow or be
// replaced between registration and the end of the run.
struct KindCase {
    SyntheticKind kind;
    int32_t width;
    int32_t height;
    double target;  // decode time / memcpy time to reach
    std::vector<uint8_t> file;
    std::size_t outputBytes = 0;
};

// The 24-bit height divides before it multiplies, so a side of 10 gives 6 rows; main's smallest
// side, 8, also gives 6.
std::vector<KindCase> makeCases(int32_t side) {
    std::vector<KindCase> cases = {
        {SyntheticKind::Photo8, side, side, 4.0, {}},
        {SyntheticKind::Screenshot8, side, side, 1.6, {}},
        {SyntheticKind::Photo24, side, side / 4 * 3, 4.5, {}},
        {SyntheticKind::Dithered1, side, side, 5.0, {}},
        {SyntheticKind::Planar4, side, side, 2.5, {}},
        {SyntheticKind::Packed4, side, side, 3.5, {}},
        {SyntheticKind::Packed2, side, side, 2.0, {}},
    };
    for (KindCase& c : cases) {
        c.file = pcxwriter::syntheticPcx(c.kind, c.width, c.height);
    }
    return cases;
}

void benchMemcpy(benchmark::State& state, std::size_t bytes) {
    // Filling both buffers writes to their pages before timing starts, so the loop measures
    // copying and not first-touch page faults.
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes, 0xA5);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void benchDecode(benchmark::State& state, HostDecoder* decoder, const KindCase* c) {
    hostkit::MemoryStream stream(c->file, false);
    std::vector<uint8_t> image;
    // One untimed decode grows image to its full size, so the timed passes reuse it. A byte count
    // other than the one main recorded skips the benchmark.
    if (decoder->decode(stream, image) != c->outputBytes) {
        state.SkipWithError("decode failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(decoder->decode(stream, image));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->outputBytes));
}

// What the host interface costs by itself: the reader's reads of the
// compressed data into its input buffer, with nothing decoded.
void benchStreamCopy(benchmark::State& state, const KindCase* c) {
    hostkit::MemoryStream stream(c->file, false);
    const pcxwriter::PcxSpec spec = pcxwriter::syntheticSpec(c->kind, c->width, c->height);
    const int32_t lineBytes = pcxwriter::bytesPerLineFor(spec) * spec.planes;
    // Room for four unpacked scan lines with all their planes, but at least 4096 bytes: lines of
    // 1000 bytes give 4096, lines of 4096 give 16384.
    const int32_t inputSize = std::max(4 * lineBytes, 4096);
    std::vector<uint8_t> input(static_cast<std::size_t>(inputSize));
    for (auto _ : state) {
        stream.open(0);
        stream.seek(128, 0);
        // The first read that does not fill the buffer ends the pass; it also brings in the file's
        // tail.
        while (stream.read(input.data(), inputSize) == inputSize) {
            benchmark::DoNotOptimize(input.data());
        }
        stream.close();
    }
    // Counts decoded bytes rather than the compressed bytes read, so the rate compares directly
    // with the memcpy and decode rates.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->outputBytes));
}

void benchLibrary(benchmark::State& state, ReferenceLibrary library, const KindCase* c) {
    // A trial outside the timed loop; a refusal skips this kind, and the table then shows dashes
    // for it.
    if (!library.decode(c->file)) {
        state.SkipWithError("library cannot decode this kind");
        return;
    }
    for (auto _ : state) {
        // The time includes allocating and freeing the result, whereas benchDecode writes into a
        // buffer it keeps.
        benchmark::DoNotOptimize(library.decode(c->file));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->outputBytes));
}

// Prints as usual and keeps the fastest time of every benchmark for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregates such as the mean or median are left out, as are skipped benchmarks, so
            // best_ holds only measured times.
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            // The name as registered, without suffixes such as /real_time, so that printTable can
            // look it up.
            const std::string& key = run.run_name.function_name;
            auto found = best_.find(key);
            // Time per iteration in the unit set at registration, milliseconds. Repetitions of
            // 5.2, 4.9 and 5.1 leave 4.9.
            const double t = run.GetAdjustedRealTime();
            if (found == best_.end() || t < found->second) best_[key] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Fastest time in milliseconds, or a negative value when it did not run.
    double best(const std::string& name) const {
        auto found = best_.find(name);
        return found == best_.end() ? -1.0 : found->second;
    }

private:
    std::map<std::string, double> best_;
};

void printRatio(double over, double under) {
    // A missing time arrives as -1 and prints a dash; 6 ms over 2 ms prints 3.00.
    if (over > 0 && under > 0) {
        std::printf(" %10.2f", over / under);
    } else {
        std::printf(" %10s", "-");
    }
}

void printTable(const RatioReporter& reporter, const std::vector<KindCase>& cases,
                const std::vector<ReferenceLibrary>& libraries) {
    // The widths here must match those of the row formats below, printRatio's included, or the
    // columns drift apart.
    std::printf("\n%-12s %11s %10s %10s %10s %8s %6s %10s", "kind", "output MB", "memcpy ms", "decode ms",
                "x memcpy", "target", "ns/B", "stream x");
    for (const ReferenceLibrary& library : libraries) {
        // That library's time over memcpy, and over this module's decode.
        std::printf(" %10.10s %10s", library.name, "x decode");
    }
    std::printf("\n");
    for (const KindCase& c : cases) {
        const std::string kind = pcxwriter::syntheticKindName(c.kind);
        const double copy = reporter.best("memcpy/" + kind);
        const double decode = reporter.best("decode/" + kind);
        // A row needs at least one of the two times; ratios that lack the other become dashes.
        if (copy < 0 && decode < 0) continue;
        std::printf("%-12s %11.2f %10.3f %10.3f", kind.c_str(), static_cast<double>(c.outputBytes) / 1e6, copy,
                    decode);
        printRatio(decode, copy);
        std::printf(" %8.1f", c.target);
        // Milliseconds times 1e6 are nanoseconds: 8 ms for 16,000,000 bytes is 0.500 ns per byte.
        std::printf(" %6.3f", decode > 0 ? decode * 1e6 / static_cast<double>(c.outputBytes) : 0.0);
        printRatio(reporter.best("stream/" + kind), copy);
        for (const ReferenceLibrary& library : libraries) {
            const double other = reporter.best(std::string(library.name) + "/" + kind);
            printRatio(other, copy);
            printRatio(other, decode);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Must run before the loop below, because it removes the benchmark flags it knows from argv;
    // what is left is --side or an error.
    benchmark::Initialize(&argc, argv);
    int32_t side = 4096;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--side=", 7) == 0) {
            // Text that is not a number reads as 0 and so becomes 8.
            side = std::max(8, std::atoi(argv[i] + 7));
        } else {
            std::fprintf(stderr, "unknown argument %s (benchmark flags and --side=N)\n", argv[i]);
            return 2;
        }
    }

    HostDecoder decoder;
    if (!decoder.load(TARNPCX_MODULE_PATH)) {
        std::fprintf(stderr, "cannot load %s: %s\n", TARNPCX_MODULE_PATH, decoder.error().c_str());
        return 1;
    }
    std::vector<KindCase> cases = makeCases(side);
    const std::vector<ReferenceLibrary> libraries = referenceLibraries();
    for (KindCase& c : cases) {
        hostkit::MemoryStream stream(c.file, false);
        std::vector<uint8_t> image;
        // This decode must come before registration, since the memcpy benchmark takes the size by
        // value.
        c.outputBytes = decoder.decode(stream, image);
        const std::string kind = pcxwriter::syntheticKindName(c.kind);
        benchmark::RegisterBenchmark(("memcpy/" + kind).c_str(), benchMemcpy, c.outputBytes)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("stream/" + kind).c_str(), benchStreamCopy, &c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("decode/" + kind).c_str(), benchDecode, &decoder, &c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (const ReferenceLibrary& library : libraries) {
            benchmark::RegisterBenchmark((std::string(library.name) + "/" + kind).c_str(), benchLibrary, library, &c)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTable(reporter, cases, libraries);
    benchmark::Shutdown();
    return 0;
}
