// A minimal host: loads the tarnpcxrd module, prints who it is, and reads
// one PCX file through it.
//   example-host FILE.pcx [MODULE]   (MODULE defaults to the installed one)
#include <TarnFileAnalyzer.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// The module reads only through streams the host gives it; this one serves
// a file the host has already read into memory.
class BufferStream final : public TarnStream {
public:
    explicit BufferStream(std::vector<char> bytes) : bytes_(std::move(bytes)) {}
    // Order 1 as the interface declares it for this compiler.
    TARN_DELETING_SLOT(BufferStream)

    int32_t open(int32_t) override {
        // identify leaves the position after the bytes it read; opening goes back to 0 so that the
        // reader gets the header from its first byte.
        position_ = 0;
        return 1;
    }
    int32_t read(void* buffer, int32_t count) override {
        // A negative count reads nothing, and a count past the end gives what is left: with 10
        // bytes and position 8, a count of 4 copies 2. The position never passes the size, so the
        // subtraction cannot wrap.
        std::size_t n = std::min<std::size_t>(count < 0 ? 0 : count, bytes_.size() - position_);
        if (n > 0) {
            std::memcpy(buffer, bytes_.data() + position_, n);
        }
        position_ += n;
        return static_cast<int32_t>(n);
    }
    int32_t seek(int32_t offset, int32_t origin) override {
        // The target is computed in a wider type and then clamped, so a seek beyond either end
        // lands on that end: in a 100-byte file, -769 from the end gives 0.
        long long target = (origin == 2 ? static_cast<long long>(bytes_.size()) : 0) + offset;
        position_ = static_cast<std::size_t>(std::clamp<long long>(target, 0, bytes_.size()));
        return static_cast<int32_t>(position_);
    }
    void close() override {}

private:
    std::vector<char> bytes_;
    std::size_t position_ = 0;
};

// The platform's loader: the module is a plug-in, never linked.
void* loadModule(const char* path) {
#if defined(_WIN32)
    return LoadLibraryA(path);
#else
    // RTLD_NOW resolves the module's symbols here, so an unresolved one fails the load and not a
    // later call; RTLD_LOCAL keeps its names out of the lookups of other libraries.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
}

// Null when the name is not exported. Nothing checks Function against the real signature, so the
// caller must pass the matching pointer type.
template <class Function>
Function moduleFunction(void* module, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<Function>(
        reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(module), name)));
#else
    return reinterpret_cast<Function>(dlsym(module, name));
#endif
}

// Objects the module made must be released first, since the code that destroys them goes away with
// it.
void unloadModule(void* module) {
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
}

// Gives the exit code: 0 only when the decoded rows equal the reported height, 1 for any failure.
// The analyzer stays the caller's.
int readImage(TarnFileAnalyzer& analyzer, const char* file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file);
        return 1;
    }
    BufferStream stream(std::vector<char>(std::istreambuf_iterator<char>(in), {}));
    // The null name skips the format name test, so the bytes alone decide.
    if (analyzer.identify(&stream, nullptr) == 0) {
        std::fprintf(stderr, "%s: not a PCX file\n", file);
        return 1;
    }
    TarnFileReader* reader = analyzer.newReader(&stream);
    if (reader == nullptr || reader->open(0) != 1) {
        std::fprintf(stderr, "%s: the module cannot open it\n", file);
        tarnRelease(reader);
        return 1;
    }
    // They start at zero, so a tag the reader does not fill in prints as 0.
    TarnTagValue width = 0, height = 0, bits = 0, samples = 0;
    reader->getTag(kTagImageWidth, &width);
    reader->getTag(kTagImageLength, &height);
    reader->getTag(kTagBitsPerSample, &bits);
    reader->getTag(kTagSamplesPerPixel, &samples);
    std::printf("image:   %s\nsize:    %ld x %ld, %ld bits x %ld samples\n", file, static_cast<long>(width),
                static_cast<long>(height), static_cast<long>(bits), static_cast<long>(samples));

    // Rounds up to whole bytes: 9 pixels of 8 bits and 1 sample are 72 bits, so 9 bytes; 9 pixels
    // of 1 bit need 2.
    std::vector<uint8_t> row((width * bits * samples + 7) / 8);
    int32_t rowsRead = 0;
    // Rows are asked for in order from 0 and the first failure ends the loop, so rowsRead counts
    // the good rows from the top.
    while (rowsRead < height && reader->readRow(rowsRead, row.data()) == 1) {
        ++rowsRead;
    }
    std::printf("rows:    %ld of %ld decoded\n", static_cast<long>(rowsRead), static_cast<long>(height));
    tarnRelease(reader);  // also closes the stream
    return rowsRead == height ? 0 : 1;
}

}  // namespace

// Exit code 2 means wrong usage, 1 a failure to load or read, 0 a fully decoded image.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.pcx [MODULE]\n", argv[0]);
        return 2;
    }
    const char* modulePath = argc > 2 ? argv[2] : TARNPCXRD_MODULE_PATH;
    void* module = loadModule(modulePath);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load the module %s\n", modulePath);
        return 1;
    }
    auto identify = moduleFunction<TarnModuleIdentifyFn>(module, "moduleIdentify");
    auto newAnalyzer = moduleFunction<TarnNewAnalyzerFn>(module, "newTarnFileAnalyzer");
    if (identify == nullptr || newAnalyzer == nullptr) {
        std::fprintf(stderr, "%s does not export the module entry points\n", modulePath);
        unloadModule(module);
        return 1;
    }
    TarnFileAnalyzer* analyzer = newAnalyzer();
    if (analyzer == nullptr) {
        std::fprintf(stderr, "the module has no analyzer to give\n");
        unloadModule(module);
        return 1;
    }
    std::printf("module:  %s\nservice: %s\nreader:  %s\nformat:  %s (%s)\nnotice:  %s\n", modulePath,
                identify(0), identify(1), analyzer->formatName(), analyzer->description(),
                analyzer->copyright());
    int result = readImage(*analyzer, argv[1]);
    // The analyzer goes before the module, because its destructor is module code.
    tarnRelease(analyzer);
    unloadModule(module);
    return result;
}
