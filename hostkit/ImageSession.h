#ifndef TARNPCX_HOSTKIT_IMAGE_SESSION_H
#define TARNPCX_HOSTKIT_IMAGE_SESSION_H

// One host session with the module, shared by the tool, tests, fuzzers and benchmarks.

#include <array>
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

// One getTag call as the reader answered it, for hosts that hold the reader
// to more than the attributes need.
struct TagAnswer {
    int32_t tag = 0;
    int32_t answer = 0;
    TarnTagValue value = 0;  // starts as kTagValueUnwritten, so a refusal that wrote shows
};

// What every tag query's value holds before the reader answers.
constexpr TarnTagValue kTagValueUnwritten = -0x5A5A5A5A;

// One image read through a module the way our hosts read it: a reader over
// the stream, open, the attributes, a row size from them, then rows. The
// stream is borrowed and must outlive the session; the reader closes it when
// the session ends. Hosts that probe the reader between the steps take them
// one by one (makeReader, openReader, ...) and reach it through reader().
class ImageSession {
public:
    enum class Opened { NoReader, Refused, Yes };
    // The tags readAttributes asks, in its order.
    static constexpr std::array<int32_t, 9> kAttributeTags = {
        kTagImageWidth,  kTagImageLength, kTagBitsPerSample,   kTagSamplesPerPixel, kTagPhotometric,
        kTagCompression, kTagPaletteKind, kTagStripByteCounts, kTagColorMap,
    };
    using TagAnswers = std::array<TagAnswer, kAttributeTags.size()>;

    ImageSession() = default;
    ImageSession(const ImageSession&) = delete;
    ImageSession& operator=(const ImageSession&) = delete;

    // makeReader, then openReader.
    Opened open(TarnFileAnalyzer& analyzer, TarnStream& stream);
    // A new reader over the stream, not yet opened; false when the analyzer gives none.
    bool makeReader(TarnFileAnalyzer& analyzer, TarnStream& stream);
    // The reader's own answer to open(0); 0 without a reader.
    int32_t openReader();
    // False unless the size, sample and photometric tags all answer; the
    // others are taken when the reader offers them. Every tag is asked
    // whatever the earlier ones answered, so tagAnswers() is always whole.
    bool readAttributes();
    const ImageAttributes& attributes() const { return attributes_; }
    const TagAnswers& tagAnswers() const { return tagAnswers_; }
    // Bytes one readRow writes, from the attributes.
    std::size_t rowBytes() const;
    bool readRow(int32_t y, uint8_t* row) { return rowAnswer(y, row) == 1; }
    // The reader's own answer to readRow; 0 without a reader.
    int32_t rowAnswer(int32_t y, uint8_t* row);
    // Null before makeReader and after close.
    TarnFileReader* reader() const { return reader_.get(); }
    // Releases the reader, which closes the stream.
    void close() { reader_.reset(); }

private:
    std::unique_ptr<TarnFileReader, TarnReleaser> reader_;
    ImageAttributes attributes_;
    TagAnswers tagAnswers_{};
};

}  // namespace hostkit

#endif
