#ifndef TARNPCX_HOSTKIT_IMAGE_SESSION_H
#define TARNPCX_HOSTKIT_IMAGE_SESSION_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "TarnFileAnalyzer.h"
#include "TarnFileReader.h"

namespace hostkit {

// What a reader reports about its image through its attribute tags.
struct ImageAttributes {
    int64_t width = 0;
    int64_t height = 0;
    int64_t bitsPerSample = 0;
    int64_t samplesPerPixel = 0;
    int64_t photometric = 0;
    int64_t paletteKind = 0;
    std::string compression;            // empty when not reported
    const uint8_t* colorMap = nullptr;  // kTarnColorMapBytes, the reader's; null when the image has none
    bool hasStripByteCount = false;
    int64_t stripByteCount = 0;
};

// One image read through a module the way our hosts read it: a reader over
// the stream, open, the attributes, a row size from them, then rows. The
// stream is borrowed and must outlive the session; the reader closes it when
// the session ends.
class ImageSession {
public:
    enum class Opened { NoReader, Refused, Yes };

    ImageSession() = default;
    ImageSession(const ImageSession&) = delete;
    ImageSession& operator=(const ImageSession&) = delete;

    Opened open(TarnFileAnalyzer& analyzer, TarnStream& stream);
    // False unless the size, sample and photometric tags all answer; the
    // others are taken when the reader offers them.
    bool readAttributes();
    const ImageAttributes& attributes() const { return attributes_; }
    // Bytes one readRow writes, from the attributes.
    std::size_t rowBytes() const;
    bool readRow(int32_t y, uint8_t* row);
    // The reader after a successful open, for tests that look inside it.
    TarnFileReader* reader() const { return reader_.get(); }
    // Releases the reader, which closes the stream.
    void close() { reader_.reset(); }

private:
    std::unique_ptr<TarnFileReader, TarnReleaser> reader_;
    ImageAttributes attributes_;
};

}  // namespace hostkit

#endif
