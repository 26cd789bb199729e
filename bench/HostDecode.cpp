#include "HostDecode.h"

#include <memory>

#include "RowSize.h"
#include "TarnFileAnalyzer.h"
#include "TarnFileReader.h"

bool HostDecoder::load(const std::string& modulePath) {
    if (!loader_.load(modulePath)) {
        error_ = loader_.error();
        return false;
    }
    return true;
}

std::size_t HostDecoder::decode(TarnStream& stream, std::vector<uint8_t>& image) {
    return run(stream, image, true);
}

std::size_t HostDecoder::decodeRowByRow(TarnStream& stream, std::vector<uint8_t>& row) {
    return run(stream, row, false);
}

std::size_t HostDecoder::run(TarnStream& stream, std::vector<uint8_t>& buffer, bool wholeImage) {
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(loader_.newAnalyzer()());
    if (!analyzer) {
        return 0;
    }
    std::unique_ptr<TarnFileReader, TarnReleaser> reader(analyzer->newReader(&stream));
    if (!reader || reader->open(0) != 1) {
        return 0;
    }
    TarnTagValue width = 0, height = 0, bits = 0, samples = 1, photometric = 0, colorMap = 0;
    if (reader->getTag(kTagImageWidth, &width) != 1 || reader->getTag(kTagImageLength, &height) != 1 ||
        reader->getTag(kTagBitsPerSample, &bits) != 1 || width <= 0 || height <= 0) {
        return 0;
    }
    reader->getTag(kTagSamplesPerPixel, &samples);
    reader->getTag(kTagPhotometric, &photometric);
    reader->getTag(kTagColorMap, &colorMap);

    const std::size_t rowSize = hostkit::rowSizeFromAttributes(width, bits, samples);
    const std::size_t need = wholeImage ? rowSize * static_cast<std::size_t>(height) : rowSize;
    if (buffer.size() < need) {
        buffer.resize(need);
    }
    uint8_t* row = buffer.data();
    for (TarnTagValue y = 0; y < height; ++y) {
        if (reader->readRow(static_cast<int32_t>(y), row) != 1) {
            return 0;
        }
        if (wholeImage) {
            row += rowSize;
        }
    }
    return rowSize * static_cast<std::size_t>(height);
}
