#ifndef TARNPCX_TOOL_IMAGE_SOURCE_H
#define TARNPCX_TOOL_IMAGE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FileStream.h"
#include "HeaderDiagnosis.h"
#include "TarnFileAnalyzer.h"

namespace tarnpcx {

// What the rows hold, from the reader's attributes.
enum class RowKind {
    Monochrome,  // packed bits, 0 black
    Indexed,     // one colour index per byte
    Rgb,         // red, green, blue per pixel
    NoPixels,    // the zero-plane layout: rows are empty
};

struct ImageAttributes {
    int64_t width = 0;
    int64_t height = 0;
    int64_t bitsPerSample = 0;
    int64_t samplesPerPixel = 0;
    int64_t photometric = 0;
    int64_t paletteKind = 0;
    std::string compression;
    bool hasStripByteCount = false;
    int64_t stripByteCount = 0;
};

enum class OpenOutcome { Unreadable, NotRecognised, Refused, Opened };

// One PCX file, opened through the module's analyzer and reader.
class ImageSource {
public:
    ImageSource() = default;
    ~ImageSource();
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

    // On anything but Opened, error() says why in one line.
    OpenOutcome open(TarnFileAnalyzer& analyzer, const std::string& path);

    const std::string& error() const { return error_; }
    const FileFacts& facts() const { return facts_; }
    const ImageAttributes& attributes() const { return attributes_; }

    RowKind rowKind() const { return rowKind_; }
    // Entries of the colour map the indices use: 2 to the header's bits x planes.
    int32_t colours() const { return colours_; }
    // 768 bytes of red, green, blue; null when the image has none.
    const uint8_t* colorMap() const { return colorMap_; }
    // Bytes one readRow writes.
    std::size_t rowBytes() const;

    bool readRow(int32_t y, uint8_t* row);

private:
    bool readAttributes();
    OpenOutcome failWith(OpenOutcome outcome, std::string message);

    FileFacts facts_;
    std::unique_ptr<hostkit::FileStream> stream_;
    // Declared after the stream: the reader closes it when destroyed.
    std::unique_ptr<TarnFileReader, TarnReleaser> reader_;
    std::string error_;
    ImageAttributes attributes_;
    RowKind rowKind_ = RowKind::NoPixels;
    int32_t colours_ = 0;
    const uint8_t* colorMap_ = nullptr;
};

}  // namespace tarnpcx

#endif
