// 4096 x 4096 pictures of each PCX kind loaded through GdkPixbuf with the
// built loader, against the same pictures as PNG (as the tool writes them)
// through GdkPixbuf's PNG loader, and against the module's own decode and
// expansion to RGB from memory, which the loader adds GdkPixbuf to. Before
// the timings, each file is loaded once in a fresh process, whose peak
// resident memory is set against the pixbuf plus the file.
//   tarnpcx_pixbuf_bench [--side N] [benchmark options]

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ModuleLoader.h"
#include "PictureDecoder.h"
#include "SyntheticImages.h"

namespace {

using pcxwriter::SyntheticKind;

int side = 4096;
std::string folder;
hostkit::ModuleLoader module;
TarnFileAnalyzer* analyzer = nullptr;

const SyntheticKind kKinds[] = {SyntheticKind::Dithered1, SyntheticKind::Packed2,     SyntheticKind::Packed4,
                                SyntheticKind::Planar4,   SyntheticKind::Photo8,      SyntheticKind::Screenshot8,
                                SyntheticKind::Photo24,   SyntheticKind::Camera24};

std::string pcxPath(SyntheticKind kind) { return folder + "/" + pcxwriter::syntheticKindName(kind) + ".pcx"; }
std::string pngPath(SyntheticKind kind) { return folder + "/" + pcxwriter::syntheticKindName(kind) + ".png"; }

std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void loadWithGdkPixbuf(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
        if (pixbuf == nullptr) {
            state.SkipWithError(error != nullptr ? error->message : "no pixbuf");
            if (error != nullptr) g_error_free(error);
            return;
        }
        benchmark::DoNotOptimize(gdk_pixbuf_read_pixels(pixbuf));
        g_object_unref(pixbuf);
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}

// The decoder into plain memory: the module's rows expanded to RGB.
class MemoryTarget : public pixbufloader::PictureTarget {
public:
    bool fits(const pixbufloader::PictureFacts&, pixbufloader::Failure&, std::string&) override { return true; }
    uint8_t* prepare(const pixbufloader::PictureFacts& facts, std::size_t& rowStride, pixbufloader::Failure&,
                     std::string&) override {
        rowStride = (static_cast<std::size_t>(facts.width) * 3 + 3) & ~std::size_t{3};
        pixels.assign(rowStride * static_cast<std::size_t>(facts.height), 0);
        return pixels.data();
    }
    void rowsDone(int32_t, int32_t) override {}
    std::vector<uint8_t> pixels;
};

void BM_PcxThroughGdkPixbuf(benchmark::State& state, SyntheticKind kind) { loadWithGdkPixbuf(state, pcxPath(kind)); }
void BM_PngThroughGdkPixbuf(benchmark::State& state, SyntheticKind kind) { loadWithGdkPixbuf(state, pngPath(kind)); }

void BM_ModuleDecodeToRgb(benchmark::State& state, SyntheticKind kind) {
    const std::vector<uint8_t> bytes = readAll(pcxPath(kind));
    for (auto _ : state) {
        MemoryTarget target;
        pixbufloader::PictureDecoder decoder(*analyzer, target);
        if (!decoder.feed(bytes.data(), bytes.size()) || !decoder.finish()) {
            state.SkipWithError(decoder.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(target.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}

// The high-water mark of this process's resident memory, in KiB: a fresh
// process's own after exec, whatever its parent held.
long residentPeak() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Peak resident memory of a fresh process that loads the file once (this
// program, run with --peak FILE), less that of one that loads nothing, in MB.
double peakMegabytes(const std::string& path) {
    const auto childPeak = [](const std::string& file) -> long {
        const std::string command = "/proc/" + std::to_string(getpid()) + "/exe --peak '" + file + "'";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return -1;
        long kib = -1;
        if (std::fscanf(pipe, "%ld", &kib) != 1) kib = -1;
        return pclose(pipe) == 0 ? kib : -1;
    };
    const long base = childPeak("");
    const long peak = childPeak(path);
    return base < 0 || peak < 0 ? -1.0 : static_cast<double>(peak - base) / 1024.0;
}

bool prepare() {
    std::string pattern = std::string(g_get_tmp_dir()) + "/tarnpcx-pixbuf-bench.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;
    folder = pattern;
    if (!module.load(TARNPCX_MODULE_PATH) || (analyzer = module.newAnalyzer()()) == nullptr) {
        std::fprintf(stderr, "cannot load the module: %s\n", module.error().c_str());
        return false;
    }
    std::printf("%-12s %10s %10s %12s %12s\n", "kind", "PCX MB", "PNG MB", "peak PCX MB", "pixbuf+file");
    for (const SyntheticKind kind : kKinds) {
        const std::vector<uint8_t> pcx = pcxwriter::syntheticPcx(kind, side, side);
        std::ofstream(pcxPath(kind), std::ios::binary).write(reinterpret_cast<const char*>(pcx.data()),
                                                              static_cast<std::streamsize>(pcx.size()));
        const std::string command = std::string("'") + TARNPCX_TOOL_PATH + "' convert -q --force '" + pcxPath(kind) +
                                    "' '" + pngPath(kind) + "'";
        if (std::system(command.c_str()) != 0) return false;
        const double pixbuf = static_cast<double>(side) * ((side * 3 + 3) & ~3) / (1024.0 * 1024.0);
        std::printf("%-12s %10.2f %10.2f %12.1f %12.1f\n", pcxwriter::syntheticKindName(kind), pcx.size() / 1e6,
                    readAll(pngPath(kind)).size() / 1e6, peakMegabytes(pcxPath(kind)),
                    pixbuf + static_cast<double>(pcx.size()) / (1024.0 * 1024.0));
    }
    std::fflush(stdout);
    for (const SyntheticKind kind : kKinds) {
        const std::string name = pcxwriter::syntheticKindName(kind);
        benchmark::RegisterBenchmark(("pcx/" + name).c_str(), BM_PcxThroughGdkPixbuf, kind)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("png/" + name).c_str(), BM_PngThroughGdkPixbuf, kind)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("module/" + name).c_str(), BM_ModuleDecodeToRgb, kind)->Unit(benchmark::kMillisecond);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("GDK_PIXBUF_MODULE_FILE", TARNPCX_PIXBUF_LOADER_CACHE, 1);
    setenv("XDG_DATA_DIRS", (std::string(TARNPCX_PIXBUF_DATA_DIR) + ":/usr/local/share:/usr/share").c_str(), 1);
    if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) {
        // GdkPixbuf's formats are read either way, so the baseline holds them too.
        g_slist_free(gdk_pixbuf_get_formats());
        if (*argv[2] != '\0') {
            GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(argv[2], nullptr);
            if (pixbuf == nullptr) return 1;
            g_object_unref(pixbuf);
        }
        std::printf("%ld\n", residentPeak());
        return 0;
    }
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--side") == 0) {
            side = std::atoi(argv[i + 1]);
            for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
            argc -= 2;
            break;
        }
    }
    benchmark::Initialize(&argc, argv);
    const bool ready = prepare();
    if (ready) benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!folder.empty()) {
        std::system(("rm -rf '" + folder + "'").c_str());
    }
    return ready ? 0 : 1;
}
