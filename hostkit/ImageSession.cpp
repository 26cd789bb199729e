// The host's session with the module: analyzer, reader, open, attributes,
// rows, each step checked as a host must.

#include "ImageSession.h"

#include <utility>

#include "RowSize.h"

namespace hostkit {

// Only an answer of exactly 1 counts as opened. After Refused the reader is still held, so it can
// be probed until close or the next makeReader.
ImageSession::Opened ImageSession::open(TarnFileAnalyzer& analyzer, TarnStream& stream) {
    if (!makeReader(analyzer, stream)) {
        return Opened::NoReader;
    }
    return openReader() == 1 ? Opened::Yes : Opened::Refused;
}

// The old attributes go first because their colorMap points into the old reader's memory.
// newReader runs before reset releases the previous reader, so the two exist side by side for a
// moment.
bool ImageSession::makeReader(TarnFileAnalyzer& analyzer, TarnStream& stream) {
    attributes_ = ImageAttributes{};
    tagAnswers_ = TagAnswers{};
    reader_.reset(analyzer.newReader(&stream));
    return reader_ != nullptr;
}

int32_t ImageSession::openReader() { return reader_ != nullptr ? reader_->open(0) : 0; }

// Works in two passes: every tag is asked and stored, then the attributes are built from the
// stored answers. attributes_ is cleared at the start and replaced only at the end, so a failure
// leaves defaults and not a partial set.
bool ImageSession::readAttributes() {
    attributes_ = ImageAttributes{};
    if (reader_ == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < kAttributeTags.size(); ++i) {
        TagAnswer& t = tagAnswers_[i];
        t.tag = kAttributeTags[i];
        t.value = kTagValueUnwritten;
        t.answer = reader_->getTag(t.tag, &t.value);
    }
    // The answer's value when the reader answered 1.
    const auto offered = [this](int32_t tag, TarnTagValue& value) {
        for (const TagAnswer& t : tagAnswers_) {
            if (t.tag == tag) {
                value = t.value;
                // The value is handed over even when the tag was refused, so callers may use it
                // only after a true result.
                return t.answer == 1;
            }
        }
        return false;
    };
    ImageAttributes a;
    TarnTagValue width = 0, height = 0, bits = 0, samples = 0, photometric = 0;
    if (!offered(kTagImageWidth, width) || !offered(kTagImageLength, height) || !offered(kTagBitsPerSample, bits) ||
        !offered(kTagSamplesPerPixel, samples) || !offered(kTagPhotometric, photometric)) {
        return false;
    }
    a.width = width;
    a.height = height;
    a.bitsPerSample = bits;
    a.samplesPerPixel = samples;
    a.photometric = photometric;
    TarnTagValue value = 0;
    if (offered(kTagCompression, value) && value != 0) {
        // The tag's value is a pointer to text; copying it into the string makes it independent of
        // the reader.
        a.compression = reinterpret_cast<const char*>(value);
    }
    if (offered(kTagPaletteKind, value)) {
        a.paletteKind = value;
    }
    if (offered(kTagStripByteCounts, value) && value != 0) {
        a.hasStripByteCount = true;
        // Here the value points to the count, which is read out at once.
        a.stripByteCount = *reinterpret_cast<const int32_t*>(value);
    }
    if (offered(kTagColorMap, value)) {
        // Only the pointer is kept, so the table may be used only while the reader lives.
        a.colorMap = reinterpret_cast<const uint8_t*>(value);
    }
    attributes_ = std::move(a);
    return true;
}

// Needs a successful readAttributes first; until then all three inputs are 0.
std::size_t ImageSession::rowBytes() const {
    return rowSizeFromAttributes(attributes_.width, attributes_.bitsPerSample, attributes_.samplesPerPixel);
}

int32_t ImageSession::rowAnswer(int32_t y, uint8_t* row) { return reader_ != nullptr ? reader_->readRow(y, row) : 0; }

}  // namespace hostkit
