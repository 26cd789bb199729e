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

PcxFileReader::PcxFileReader(TarnStream* hostStream) noexcept : stream(hostStream) { codec.setSkipBytes(0); }

PcxFileReader::~PcxFileReader() { close(); }

int32_t PcxFileReader::open(int32_t mode) {
    if (mode != 0) {
        return 0;
    }
    if (state == State::Open) {
        return 1;
    }
    if (state == State::Failed) {
        return 0;  // a half set-up image stays refused until close
    }
    streamOpen = stream->open(0);
    if (streamOpen == 0) {
        return 0;
    }
    state = State::Failed;
    if (!setUp()) {
        return 0;
    }
    hostNotify();
    state = State::Open;
    rowsStarted = false;
    return 1;
}

bool PcxFileReader::setUp() {
    useKernels(fastestKernelSet());
    uint8_t raw[PcxHeader::kSize];
    if (stream->read(raw, PcxHeader::kSize) != PcxHeader::kSize) {
        return false;
    }
    const PcxHeader header = parsePcxHeader(raw);
    if (header.manufacturer != pcxformat::kManufacturer || header.encoding != pcxformat::kEncodingRunLength) {
        return false;
    }
    bitsPerPixel = header.bitsPerPlane;
    planes = header.planes;
    bytesPerLine = header.bytesPerLine;
    width = header.xMax - header.xMin + 1;
    height = header.yMax - header.yMin + 1;
    if (width <= 0 || height <= 0) {
        return false;
    }
    const PcxLayout layout = classifyPcxLayout(bitsPerPixel, planes);
    if (layout == PcxLayout::Unsupported) {
        return false;
    }

    const int32_t fileSize = stream->seek(0, kSeekFromEnd);
    if (fileSize < PcxHeader::kSize) {
        return false;
    }
    streamSize = fileSize;
    dataSize = fileSize - PcxHeader::kSize;
    if (layout == PcxLayout::Indexed8) {
        if (fileSize < kMinIndexed8FileSize) {
            return false;  // the trailer would overlap the header
        }
        dataSize = fileSize - kMinIndexed8FileSize;
        if (stream->seek(-kTrailerBytes, kSeekFromEnd) != fileSize - kTrailerBytes) {
            return false;
        }
        uint8_t marker = 0;
        if (stream->read(&marker, 1) != 1 || marker != kTrailerMarker) {
            return false;
        }
    } else {
        if (stream->seek(PcxHeader::kPaletteOffset, kSeekFromStart) != PcxHeader::kPaletteOffset) {
            return false;
        }
    }

    int32_t lineBytes = bytesPerLine;
    const bool needsPlaneBuffer = layout == PcxLayout::Planar || layout == PcxLayout::Packed ||
                                  layout == PcxLayout::Rgb24;
    if (needsPlaneBuffer) {
        const int32_t planeBytes = bytesPerLine * static_cast<int32_t>(planes);
        // Zeroed so a file cut short in its first scan line shows no stale memory.
        planeBuffer = static_cast<uint8_t*>(moduleAllocateZeroed(static_cast<size_t>(planeBytes)));
        if (planeBuffer == nullptr) {
            return false;
        }
        if (planes > 1) {
            lineBytes = planeBytes;
            wholeBytes = width / 8;
            tailMask = 0x80u >> (width % 8);
        }
    }
    const bool hasColorTable = needsPlaneBuffer || layout == PcxLayout::Indexed8;
    if (hasColorTable && !readColorTable(header.version, layout)) {
        return false;
    }
    if (!hasColorTable) {
        paletteKind = 0;
    }

    bitsPerPixel *= static_cast<int32_t>(planes);
    rowBytes = (width * bitsPerPixel + 7) / 8;
    if (rowBytes > lineBytes || planes > 1) {
        rowBytes = lineBytes;
    }
    skipBytes = lineBytes - rowBytes;

    inputSize = 4 * lineBytes < kMinInputSize ? kMinInputSize : 4 * lineBytes;
    inputCapacity = inputSize * kInputWindows;
    inputBuffer = static_cast<uint8_t*>(moduleAllocate(static_cast<size_t>(inputCapacity)));
    if (inputBuffer == nullptr) {
        return false;
    }
    codec.setSkipBytes(skipBytes);
    codec.setup(rowBytes * 8, 1);
    return true;
}

bool PcxFileReader::readColorTable(uint8_t version, PcxLayout layout) {
    paletteKind = 1;
    colorMap = static_cast<uint8_t*>(moduleAllocateZeroed(kColorMapBytes));
    if (colorMap == nullptr) {
        return false;
    }
    if (version != kVersionWithPalette) {
        std::memcpy(colorMap, defaultPalette16, sizeof defaultPalette16);
        if (planes != 3) {
            paletteKind = 2;
        }
        return true;
    }
    const int32_t got = stream->read(colorMap, kColorMapBytes);
    if (got == kColorMapBytes) {
        return true;
    }
    if (got < 0 || got > kColorMapBytes) {
        return false;  // a count the stream cannot mean, as in every other read
    }
    if (layout == PcxLayout::Indexed8 || PcxHeader::kPaletteOffset + got != streamSize) {
        return false;  // the 256-colour trailer must be whole, and only the file's end may cut the table
    }
    // Small files end before the 768 bytes that follow the header's own
    // table; that table already arrived with the header, the rest stays 0.
    std::memset(colorMap + got, 0, static_cast<size_t>(kColorMapBytes - got));
    return true;
}

void PcxFileReader::close() {
    if (streamOpen == 0) {
        return;
    }
    stream->close();
    streamOpen = 0;
    releaseBuffers();
    state = State::Closed;
    rowsStarted = false;
}

void PcxFileReader::releaseBuffers() noexcept {
    moduleRelease(planeBuffer);
    moduleRelease(inputBuffer);
    moduleRelease(colorMap);
    planeBuffer = nullptr;
    inputBuffer = nullptr;
    inputPos = nullptr;
    colorMap = nullptr;
}

int32_t PcxFileReader::hostQuery() { return stream->query(); }

void PcxFileReader::hostNotify() { stream->notify(); }

PcxFileReader::Geometry PcxFileReader::geometry() const noexcept {
    return Geometry{rowBytes, skipBytes, inputSize, dataSize, paletteKind, planeBuffer != nullptr};
}
