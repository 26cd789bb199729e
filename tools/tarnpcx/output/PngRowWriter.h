#ifndef TARNPCX_TOOL_PNG_ROW_WRITER_H
#define TARNPCX_TOOL_PNG_ROW_WRITER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "output/BandDeflate.h"

namespace tarnpcx {

struct PngLayout {
    enum class Type {
        Grey1,    // rows of packed bits, most significant first, 0 black
        Palette,  // rows of one index per byte; stored at the fewest bits that hold `colours`
        Rgb8,     // rows of red, green, blue bytes
    };
    Type type = Type::Rgb8;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t colours = 0;             // Palette: 2 to 256 entries
    const uint8_t* palette = nullptr;  // Palette: `colours` red-green-blue entries
    // The resolution, written as pHYs when both are set; 0 when unknown.
    uint32_t pixelsPerMetreX = 0;
    uint32_t pixelsPerMetreY = 0;
};

struct PngSettings {
    int level = kDefaultLevel;  // kMinLevel to kMaxLevel
    unsigned threads = 1;       // threads that filter and compress bands of rows
};

// Writes a PNG row by row. Rows gather into bands of about 256 KiB; each
// band is filtered and compressed on its own (on worker threads when
// settings.threads > 1) and written in order as one IDAT chunk, so memory
// stays at a few bands per thread whatever the image size. Every step
// answers false after an error; error() says what.
class PngRowWriter {
public:
    PngRowWriter();
    ~PngRowWriter();
    PngRowWriter(const PngRowWriter&) = delete;
    PngRowWriter& operator=(const PngRowWriter&) = delete;

    bool begin(std::FILE* file, const PngLayout& layout, const PngSettings& settings = PngSettings{});
    bool writeRow(const uint8_t* row);
    bool finish();

    std::string error() const { return message_; }

    struct Band;  // defined where it is used
    class Workers;

private:
    bool fail(const std::string& message);
    bool startBand();
    bool submitBand();
    bool writeBand(Band& band);
    bool writeChunk(const char* type, const uint8_t* prefix, std::size_t prefixSize, const uint8_t* body,
                    std::size_t bodySize, const uint8_t* suffix, std::size_t suffixSize);

    std::FILE* file_ = nullptr;
    PngLayout layout_;
    PngSettings settings_;
    bool failed_ = false;
    std::size_t storedRowBytes_ = 0;  // a row as the file stores it, without its filter byte
    std::size_t pixelStep_ = 1;
    int paletteBits_ = 8;
    std::size_t bandRows_ = 1;
    std::size_t bandCount_ = 0;
    std::size_t rowsWritten_ = 0;
    std::size_t bandsStarted_ = 0;
    std::size_t bandsWritten_ = 0;
    Band* filling_ = nullptr;
    uint32_t adler_ = 1;
    std::vector<uint8_t> lastRow_;  // the row above the next band's first row
    std::vector<std::unique_ptr<Band>> slots_;
    std::unique_ptr<BandDeflater> inlineDeflater_;  // when no worker threads run
    std::unique_ptr<Workers> workers_;
    std::string message_;
};

}  // namespace tarnpcx

#endif
