// The reader's open and close: header checks, buffers sized for the layout,
// the colour table; attributes and rows are in ReaderAttributes.cpp and
// RowAssembly.cpp.
#include "PcxFileReader.h"

#include <cstring>

#include "DefaultPalette.h"
#include "PcxFormat.h"

namespace {
using pcxformat::kColorMapBytes;
using pcxformat::kTrailerBytes;
using pcxformat::kTrailerMarker;
using pcxformat::kVersionWithPalette;
constexpr int32_t kMinInputSize = 4096;
// The input buffer holds this many read windows, so the bytes left over at a
// refill move to its front only once every few refills instead of each time.
constexpr int32_t kInputWindows = 3;
constexpr int32_t kSeekFromStart = 0;
constexpr int32_t kSeekFromEnd = 2;
// Header, at least nothing of image data, and the 256-colour trailer.
constexpr int32_t kMinIndexed8FileSize = PcxHeader::kSize + kTrailerBytes;
}  // namespace

PcxFileReader::PcxFileReader(TarnStream* hostStream) noexcept : stream_(hostStream) { codec_.setSkipBytes(0); }

PcxFileReader::~PcxFileReader() { close(); }

int32_t PcxFileReader::open(int32_t mode) {
    if (mode != 0) {
        return 0;
    }
    if (state_ == State::Open) {
        return 1;
    }
    if (state_ == State::Failed) {
        return 0;  // a half set-up image stays refused until close
    }
    streamOpen_ = stream_->open(0);
    if (streamOpen_ == 0) {
        return 0;
    }
    state_ = State::Failed;
    if (!setUp()) {
        return 0;
    }
    hostNotify();
    state_ = State::Open;
    rowsStarted_ = false;
    return 1;
}

bool PcxFileReader::setUp() {
    useKernels(fastestKernelSet());
    uint8_t raw[PcxHeader::kSize];
    if (stream_->read(raw, PcxHeader::kSize) != PcxHeader::kSize) {
        return false;
    }
    const PcxHeader header = parsePcxHeader(raw);
    if (header.manufacturer != pcxformat::kManufacturer || header.encoding != pcxformat::kEncodingRunLength) {
        return false;
    }
    bitsPerPixel_ = header.bitsPerPlane;
    planes_ = header.planes;
    bytesPerLine_ = header.bytesPerLine;
    width_ = header.xMax - header.xMin + 1;
    height_ = header.yMax - header.yMin + 1;
    if (width_ <= 0 || height_ <= 0) {
        return false;
    }
    const PcxLayout layout = classifyPcxLayout(bitsPerPixel_, planes_);
    if (layout == PcxLayout::Unsupported) {
        return false;
    }

    const int32_t fileSize = stream_->seek(0, kSeekFromEnd);
    if (fileSize < PcxHeader::kSize) {
        return false;
    }
    streamSize_ = fileSize;
    dataSize_ = fileSize - PcxHeader::kSize;
    if (layout == PcxLayout::Indexed8) {
        if (fileSize < kMinIndexed8FileSize) {
            return false;  // the trailer would overlap the header
        }
        dataSize_ = fileSize - kMinIndexed8FileSize;
        if (stream_->seek(-kTrailerBytes, kSeekFromEnd) != fileSize - kTrailerBytes) {
            return false;
        }
        uint8_t marker = 0;
        if (stream_->read(&marker, 1) != 1 || marker != kTrailerMarker) {
            return false;
        }
    } else {
        if (stream_->seek(PcxHeader::kPaletteOffset, kSeekFromStart) != PcxHeader::kPaletteOffset) {
            return false;
        }
    }

    int32_t lineBytes = bytesPerLine_;
    const bool needsPlaneBuffer = layout == PcxLayout::Planar || layout == PcxLayout::Packed ||
                                  layout == PcxLayout::Rgb24;
    if (needsPlaneBuffer) {
        const int32_t planeBytes = bytesPerLine_ * static_cast<int32_t>(planes_);
        // Zeroed so a file cut short in its first scan line shows no stale memory.
        planeBuffer_ = static_cast<uint8_t*>(moduleAllocateZeroed(static_cast<size_t>(planeBytes)));
        if (planeBuffer_ == nullptr) {
            return false;
        }
        if (planes_ > 1) {
            lineBytes = planeBytes;
            wholeBytes_ = width_ / 8;
            tailMask_ = 0x80u >> (width_ % 8);
        }
    }
    const bool hasColorTable = needsPlaneBuffer || layout == PcxLayout::Indexed8;
    if (hasColorTable && !readColorTable(header.version, layout)) {
        return false;
    }
    if (!hasColorTable) {
        paletteKind_ = 0;
    }

    const PcxLineSplit split = pcxLineSplit(width_, bitsPerPixel_, static_cast<int32_t>(planes_), bytesPerLine_);
    bitsPerPixel_ *= static_cast<int32_t>(planes_);
    rowBytes_ = split.rowBytes;
    skipBytes_ = split.skipBytes;

    inputSize_ = 4 * lineBytes < kMinInputSize ? kMinInputSize : 4 * lineBytes;
    inputCapacity_ = inputSize_ * kInputWindows;
    inputBuffer_ = static_cast<uint8_t*>(moduleAllocate(static_cast<size_t>(inputCapacity_)));
    if (inputBuffer_ == nullptr) {
        return false;
    }
    codec_.setSkipBytes(skipBytes_);
    codec_.setup(rowBytes_ * 8, 1);
    return true;
}

bool PcxFileReader::readColorTable(uint8_t version, PcxLayout layout) {
    paletteKind_ = 1;
    colorMap_ = static_cast<uint8_t*>(moduleAllocateZeroed(kColorMapBytes));
    if (colorMap_ == nullptr) {
        return false;
    }
    if (version != kVersionWithPalette) {
        std::memcpy(colorMap_, defaultPalette16, sizeof defaultPalette16);
        if (planes_ != 3) {
            paletteKind_ = 2;
        }
        return true;
    }
    const int32_t got = stream_->read(colorMap_, kColorMapBytes);
    if (got == kColorMapBytes) {
        return true;
    }
    if (got < 0 || got > kColorMapBytes) {
        return false;  // a count the stream cannot mean, as in every other read
    }
    if (layout == PcxLayout::Indexed8 || PcxHeader::kPaletteOffset + got != streamSize_) {
        return false;  // the 256-colour trailer must be whole, and only the file's end may cut the table
    }
    // Small files end before the 768 bytes that follow the header's own
    // table; that table already arrived with the header, the rest stays 0.
    std::memset(colorMap_ + got, 0, static_cast<size_t>(kColorMapBytes - got));
    return true;
}

void PcxFileReader::close() {
    if (streamOpen_ == 0) {
        return;
    }
    stream_->close();
    streamOpen_ = 0;
    releaseBuffers();
    state_ = State::Closed;
    rowsStarted_ = false;
}

void PcxFileReader::releaseBuffers() noexcept {
    moduleRelease(planeBuffer_);
    moduleRelease(inputBuffer_);
    moduleRelease(colorMap_);
    planeBuffer_ = nullptr;
    inputBuffer_ = nullptr;
    inputPos_ = nullptr;
    colorMap_ = nullptr;
}

int32_t PcxFileReader::hostQuery() { return stream_->query(); }

void PcxFileReader::hostNotify() { stream_->notify(); }

PcxFileReader::Geometry PcxFileReader::geometry() const noexcept {
    return Geometry{rowBytes_, skipBytes_, inputSize_, dataSize_, paletteKind_, planeBuffer_ != nullptr};
}
