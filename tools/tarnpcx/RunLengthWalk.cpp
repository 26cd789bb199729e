#include "RunLengthWalk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "PcxRunLength.h"

namespace tarnpcx {

namespace {

constexpr int64_t kPaletteTrailerBytes = 769;  // 0x0C and 256 colours
constexpr std::size_t kPieceBytes = 64 * 1024;

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

}  // namespace

void RunLengthWalk::feed(const uint8_t* data, std::size_t count) noexcept {
    std::size_t i = 0;
    if (runPending_ && count > 0) {
        decoded_ += pendingRun_;
        runPending_ = false;
        i = 1;
    }
    uint64_t decoded = decoded_;
    while (i < count) {
        const uint8_t byte = data[i];
        if (byte < pcxrle::kRunMarker) {
            ++decoded;
            ++i;
        } else if (i + 1 < count) {
            decoded += byte & pcxrle::kRunLengthMask;
            i += 2;
        } else {
            pendingRun_ = byte & pcxrle::kRunLengthMask;
            runPending_ = true;
            ++i;
        }
    }
    decoded_ = decoded;
}

ImageDataRange imageDataRange(const PcxHeader& header, int64_t fileSize) noexcept {
    ImageDataRange range;
    int64_t end = fileSize;
    if (classifyPcxLayout(header.bitsPerPlane, header.planes) == PcxLayout::Indexed8) {
        end -= kPaletteTrailerBytes;
    }
    range.length = end > range.offset ? end - range.offset : 0;
    return range;
}

int64_t scanLineBytes(const PcxHeader& header) noexcept {
    return static_cast<int64_t>(header.planes) * header.bytesPerLine;
}

ScanLineCount countScanLines(const std::string& path, const PcxHeader& header, int64_t fileSize,
                             int64_t wantedLines) {
    ScanLineCount count;
    const int64_t lineBytes = scanLineBytes(header);
    if (lineBytes <= 0 || wantedLines <= 0) {
        count.wholeLines = wantedLines < 0 ? 0 : wantedLines;
        return count;
    }
    const uint64_t wantedBytes = static_cast<uint64_t>(wantedLines) * static_cast<uint64_t>(lineBytes);
    const ImageDataRange range = imageDataRange(header, fileSize);
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (file == nullptr || std::fseek(file.get(), static_cast<long>(range.offset), SEEK_SET) != 0) {
        count.readError = std::strerror(errno);
        return count;
    }
    const std::unique_ptr<uint8_t[]> piece(new uint8_t[kPieceBytes]);
    RunLengthWalk walk;
    int64_t left = range.length;
    while (left > 0 && walk.decodedBytes() < wantedBytes) {
        const std::size_t want = left < static_cast<int64_t>(kPieceBytes) ? static_cast<std::size_t>(left) : kPieceBytes;
        const std::size_t got = std::fread(piece.get(), 1, want, file.get());
        walk.feed(piece.get(), got);
        left -= static_cast<int64_t>(got);
        if (got < want) {
            if (std::ferror(file.get()) != 0) {
                count.readError = std::strerror(errno);
                return count;
            }
            break;  // the file shrank since it was opened: what was read is all there is
        }
    }
    const uint64_t lines = walk.decodedBytes() / static_cast<uint64_t>(lineBytes);
    count.wholeLines = lines < static_cast<uint64_t>(wantedLines) ? static_cast<int64_t>(lines) : wantedLines;
    return count;
}

}  // namespace tarnpcx
