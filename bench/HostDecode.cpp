/*
 * Decodes an image through the loaded module: makes an analyzer, opens a session on the stream,
 * reads the attributes, then fetches rows from top to bottom. Both public decode calls share this
 * path, and one flag decides the buffer size and whether the write position advances. A failure at
 * any step returns 0.
 */
#include "HostDecode.h"

#include <memory>

#include "ImageSession.h"
#include "TarnFileAnalyzer.h"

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
    // Declared before the session, so it is released after the session opened on it is destroyed.
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(loader_.newAnalyzer()());
    if (!analyzer) {
        return 0;
    }
    hostkit::ImageSession session;
    if (session.open(*analyzer, stream) != hostkit::ImageSession::Opened::Yes || !session.readAttributes()) {
        return 0;
    }
    const int64_t height = session.attributes().height;
    if (session.attributes().width <= 0 || height <= 0) {
        return 0;
    }

    const std::size_t rowSize = session.rowBytes();
    // For 100 rows of 40 bytes a whole image needs 4000 bytes, row by row only 40; both return
    // 4000.
    const std::size_t need = wholeImage ? rowSize * static_cast<std::size_t>(height) : rowSize;
    if (buffer.size() < need) {
        buffer.resize(need);
    }
    uint8_t* row = buffer.data();
    for (int64_t y = 0; y < height; ++y) {
        if (!session.readRow(static_cast<int32_t>(y), row)) {
            return 0;
        }
        if (wholeImage) {
            row += rowSize;
        }
    }
    return rowSize * static_cast<std::size_t>(height);
}
