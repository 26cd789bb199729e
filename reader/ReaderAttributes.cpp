// Attribute queries and the raw-strip read.
#include "PcxFileReader.h"

int32_t PcxFileReader::getTag(int32_t tag, TarnTagValue* value) {
    if (state_ != State::Open || value == nullptr) {
        return 0;
    }
    TarnTagValue answer = 0;
    switch (static_cast<uint32_t>(tag)) {
        case kTagImageWidth:
            answer = width_;
            break;
        case kTagImageLength:
            answer = height_;
            break;
        case kTagBitsPerSample:
            answer = planeBuffer_ != nullptr ? 8 : bitsPerPixel_;
            break;
        case kTagCompression:
            answer = reinterpret_cast<TarnTagValue>(codec_.name());
            break;
        case kTagPhotometric:
            answer = bitsPerPixel_ == 1 ? kPhotometricBlackIsZero : (bitsPerPixel_ == 24 ? kPhotometricRgb : kPhotometricPalette);
            break;
        case kTagSamplesPerPixel:
            answer = bitsPerPixel_ == 24 ? 3 : 1;
            break;
        case kTagStripByteCounts:
            // Only a strip that decodes straight into rows is offered to the host.
            if (skipBytes_ != 0 || planeBuffer_ != nullptr) {
                return 0;
            }
            answer = reinterpret_cast<TarnTagValue>(&dataSize_);
            break;
        case kTagColorMap:
            answer = reinterpret_cast<TarnTagValue>(colorMap_);
            break;
        case kTagPaletteKind:
            answer = paletteKind_;
            break;
        default:
            return 0;
    }
    *value = answer;
    return 1;
}

int32_t PcxFileReader::readStrip(int32_t, uint8_t* buffer) {
    if (state_ != State::Open || (buffer == nullptr && dataSize_ != 0)) {
        return 0;  // null is room enough only for a strip of nothing
    }
    rowsStarted_ = false;  // the stream now stands after the image data
    if (stream_->seek(PcxHeader::kSize, 0) != PcxHeader::kSize) {
        return 0;
    }
    if (dataSize_ == 0) {
        return 1;
    }
    return stream_->read(buffer, dataSize_) == dataSize_ ? 1 : 0;
}
