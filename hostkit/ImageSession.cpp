#include "ImageSession.h"

#include "RowSize.h"

namespace hostkit {

ImageSession::Opened ImageSession::open(TarnFileAnalyzer& analyzer, TarnStream& stream) {
    attributes_ = ImageAttributes{};
    reader_.reset(analyzer.newReader(&stream));
    if (reader_ == nullptr) {
        return Opened::NoReader;
    }
    return reader_->open(0) == 1 ? Opened::Yes : Opened::Refused;
}

bool ImageSession::readAttributes() {
    if (reader_ == nullptr) {
        return false;
    }
    TarnTagValue width = 0, height = 0, bits = 0, samples = 0, photometric = 0;
    if (reader_->getTag(kTagImageWidth, &width) != 1 || reader_->getTag(kTagImageLength, &height) != 1 ||
        reader_->getTag(kTagBitsPerSample, &bits) != 1 || reader_->getTag(kTagSamplesPerPixel, &samples) != 1 ||
        reader_->getTag(kTagPhotometric, &photometric) != 1) {
        return false;
    }
    ImageAttributes& a = attributes_;
    a.width = width;
    a.height = height;
    a.bitsPerSample = bits;
    a.samplesPerPixel = samples;
    a.photometric = photometric;
    TarnTagValue value = 0;
    if (reader_->getTag(kTagCompression, &value) == 1 && value != 0) {
        a.compression = reinterpret_cast<const char*>(value);
    }
    if (reader_->getTag(kTagPaletteKind, &value) == 1) {
        a.paletteKind = value;
    }
    if (reader_->getTag(kTagStripByteCounts, &value) == 1 && value != 0) {
        a.hasStripByteCount = true;
        a.stripByteCount = *reinterpret_cast<const int32_t*>(value);
    }
    if (reader_->getTag(kTagColorMap, &value) == 1) {
        a.colorMap = reinterpret_cast<const uint8_t*>(value);
    }
    return true;
}

std::size_t ImageSession::rowBytes() const {
    return rowSizeFromAttributes(attributes_.width, attributes_.bitsPerSample, attributes_.samplesPerPixel);
}

bool ImageSession::readRow(int32_t y, uint8_t* row) { return reader_ != nullptr && reader_->readRow(y, row) == 1; }

}  // namespace hostkit
