// Attribute queries and the raw-strip read.
#include "PcxFileReader.h"

int32_t PcxFileReader::getTag(int32_t tag, TarnTagValue* value) {
    if (state != State::Open || value == nullptr) {
        return 0;
    }
    TarnTagValue answer = 0;
    switch (static_cast<uint32_t>(tag)) {
        case kTagImageWidth:
            answer = width;
            break;
        case kTagImageLength:
            answer = height;
            break;
        case kTagBitsPerSample:
            answer = planeBuffer != nullptr ? 8 : bitsPerPixel;
            break;
        case kTagCompression:
            answer = reinterpret_cast<TarnTagValue>(codec.name());
            break;
        case kTagPhotometric:
            answer = bitsPerPixel == 1 ? kPhotometricBlackIsZero : (bitsPerPixel == 24 ? kPhotometricRgb : kPhotometricPalette);
            break;
        case kTagSamplesPerPixel:
            answer = bitsPerPixel == 24 ? 3 : 1;
            break;
        case kTagStripByteCounts:
            // Only a strip that decodes straight into rows is offered to the host.
            if (skipBytes != 0 || planeBuffer != nullptr) {
                return 0;
            }
            answer = reinterpret_cast<TarnTagValue>(&dataSize);
            break;
        case kTagColorMap:
            answer = reinterpret_cast<TarnTagValue>(colorMap);
            break;
        case kTagPaletteKind:
            answer = paletteKind;
            break;
        default:
            return 0;
    }
    *value = answer;
    return 1;
}

int32_t PcxFileReader::readStrip(int32_t, uint8_t* buffer) {
    if (state != State::Open || (buffer == nullptr && dataSize != 0)) {
        return 0;  // null is room enough only for a strip of nothing
    }
    rowsStarted = false;  // the stream now stands after the image data
    if (stream->seek(PcxHeader::kSize, 0) != PcxHeader::kSize) {
        return 0;
    }
    if (dataSize == 0) {
        return 1;
    }
    return stream->read(buffer, dataSize) == dataSize ? 1 : 0;
}
