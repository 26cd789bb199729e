/*
 * Writes a run-length encoded PCX file from rows in the reader's form. begin writes the header and
 * sets up two queues; writeBand then takes a band of rows, which encodeBand converts through the
 * row source and compresses on bands_, and passes the bytes to writes_, which puts them in the
 * file. finish empties both queues and adds the palette trailer for 8-bit single-plane pictures.
 * The first failure sets failed_ and error_, after which nothing more is written.
 */
#include "output/PcxRowWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "PcxFormat.h"
#include "PcxHeader.h"
#include "output/PcxLineEncoder.h"
#include "work/OrderedBands.h"

namespace tarnpcx {

namespace {

constexpr uint32_t kLargestField = 0xFFFF;
// Source bytes in one band: enough to keep a worker busy for a while,
// few enough that a few bands in flight stay small.
constexpr std::size_t kBandBytes = 256 * 1024;

// Maps a byte to the same bits in opposite order: 0x01 becomes 0x80, and 0x03 becomes 0xC0.
// packBitPlane needs it because movemask puts the first pixel in the lowest bit, while the line
// wants it in the highest.
struct BitReversal {
    uint8_t of[256];
    constexpr BitReversal() : of{} {
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
            of[i] = static_cast<uint8_t>(r);
        }
    }
};
constexpr BitReversal kReversed{};

// Bit `plane` of each index, eight pixels a byte, leftmost in the high bit.
void packBitPlane(const uint8_t* row, uint32_t width, int plane, uint8_t* line) {
    uint32_t x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= width; x += 16) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        // The shift brings bit `plane` of each byte to that byte's top bit, which is all movemask
        // reads. Shifting 16-bit lanes also carries bits from the low byte into the high one, but
        // they land below its top bit and are ignored.
        const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(pixels, 7 - plane)));
        line[x / 8] = kReversed.of[bits & 0xFF];
        line[x / 8 + 1] = kReversed.of[bits >> 8];
    }
#endif
    // Takes the pixels left after the groups of 16, or the whole row without SSE2. It ORs into the
    // line, so the caller must have zeroed it.
    for (; x < width; ++x) {
        line[x / 8] = static_cast<uint8_t>(line[x / 8] | (((row[x] >> plane) & 1) << (7 - x % 8)));
    }
}

// Two or four bits a pixel in one plane.
void packIndices(const uint8_t* row, uint32_t width, int bits, uint8_t* line) {
    const uint32_t perByte = 8 / static_cast<uint32_t>(bits);
    const unsigned mask = (1u << bits) - 1;
    for (uint32_t x = 0; x < width; ++x) {
        // The first pixel of a byte gets the highest bits. At 4 bits the shifts are 4 then 0, so
        // indices 5 and 9 make 0x59. The line must start as zeros here too.
        const unsigned shift = 8 - static_cast<unsigned>(bits) * (1 + x % perByte);
        line[x / perByte] = static_cast<uint8_t>(line[x / perByte] | ((row[x] & mask) << shift));
    }
}

}  // namespace

uint32_t largestPcxSide(const PcxLayoutChoice& layout) {
    // Xmax = width - 1 must fit, and so must the even byte count.
    const uint32_t byCoordinates = kLargestField + 1;
    // The largest even byte count in 16 bits is 65534. At 8 bits a plane this limits the side to
    // 65534 pixels; at 1 bit it would allow 524272, so the coordinate limit of 65536 applies
    // instead.
    const uint32_t byLine = (kLargestField & ~1u) * 8 / layout.bitsPerPlane;
    return std::min(byCoordinates, byLine);
}

int32_t evenBytesPerLine(uint32_t width, int32_t bitsPerPlane) {
    const int64_t bytes = pcxPixelBytes(width, bitsPerPlane);
    // Adds one to an odd count only: 5 bytes become 6, and 6 stay 6.
    return static_cast<int32_t>(bytes + (bytes & 1));
}

void encodePcxRow(const uint8_t* row, uint32_t width, const PcxLayoutChoice& layout, int32_t bytesPerLine,
                  std::vector<uint8_t>& scratch, std::vector<uint8_t>& out) {
    const auto lineBytes = static_cast<std::size_t>(bytesPerLine);
    const std::size_t planes = layout.planes;
    // Zeroing the whole buffer for each row clears what the last row left, which the packers' ORs
    // rely on, and gives the padding at the end of each line a fixed value.
    scratch.assign(lineBytes * planes, 0);
    if (layout.rgb()) {
        uint8_t* r = scratch.data();
        uint8_t* g = r + lineBytes;
        uint8_t* b = g + lineBytes;
        for (uint32_t x = 0; x < width; ++x) {
            r[x] = row[3 * x];
            g[x] = row[3 * x + 1];
            b[x] = row[3 * x + 2];
        }
    } else if (layout.bitsPerPlane == 8) {
        std::memcpy(scratch.data(), row, width);
    } else if (layout.bitsPerPlane == 1) {
        for (std::size_t p = 0; p < planes; ++p) {
            packBitPlane(row, width, static_cast<int>(p), scratch.data() + p * lineBytes);
        }
    } else {
        packIndices(row, width, layout.bitsPerPlane, scratch.data());
    }
    const std::size_t at = out.size();
    // Grows `out` to the worst case so the encoder can write straight into it, then cuts it back
    // to what was written. Bytes already in `out` are kept, so rows of a band follow one another.
    out.resize(at + mostEncodedBytes(scratch.size()));
    std::size_t written = 0;
    // Each plane is encoded by its own call, so no run crosses from one plane's line into the
    // next.
    for (std::size_t p = 0; p < planes; ++p) {
        written += encodeScanLine(scratch.data() + p * lineBytes, lineBytes, out.data() + at + written);
    }
    out.resize(at + written);
}

PcxRowWriter::PcxRowWriter() = default;
PcxRowWriter::~PcxRowWriter() = default;

uint32_t PcxRowWriter::bandRows() const {
    // Rows of 1000 bytes give bands of 262. Rows longer than a band still give 1, and a row size
    // of 0 is taken as 1 to avoid dividing by zero.
    const std::size_t rows = kBandBytes / std::max<std::size_t>(sourceRowBytes_, 1);
    return static_cast<uint32_t>(std::clamp<std::size_t>(rows, 1, std::max<uint32_t>(picture_.height, 1)));
}

bool PcxRowWriter::put(const uint8_t* bytes, std::size_t count) {
    if (failed_) return false;
    if (count > 0 && std::fwrite(bytes, 1, count, file_) != count) {
        // EIO stands in when errno was left at 0, so the message still tells of an error.
        error_ = std::strerror(errno != 0 ? errno : EIO);
        failed_ = true;
    }
    return !failed_;
}

bool PcxRowWriter::begin(std::FILE* file, const PcxPicture& picture, const PcxRowSource& source,
                         std::size_t sourceRowBytes, unsigned threads) {
    file_ = file;
    picture_ = picture;
    // Only the address is kept, so the source must outlive the writing of all bands.
    source_ = &source;
    sourceRowBytes_ = sourceRowBytes;
    const PcxLayoutChoice& layout = picture.layout;
    bytesPerLine_ = evenBytesPerLine(picture.width, layout.bitsPerPlane);
    PcxHeader header{};
    header.manufacturer = pcxformat::kManufacturer;
    header.version = pcxformat::kVersionWithPalette;
    header.encoding = pcxformat::kEncodingRunLength;
    header.bitsPerPlane = layout.bitsPerPlane;
    // The maxima are inclusive: a width of 320 is stored as 319.
    header.xMax = static_cast<int32_t>(picture.width) - 1;
    header.yMax = static_cast<int32_t>(picture.height) - 1;
    header.hDpi = picture.hDpi;
    header.vDpi = picture.vDpi;
    header.planes = layout.planes;
    header.bytesPerLine = bytesPerLine_;
    uint8_t table[pcxformat::kHeaderPaletteBytes] = {};
    // Up to 16 colours fit in the header's own table. Larger palettes leave it zeroed, and 8-bit
    // ones go in the trailer that finish writes.
    if (!layout.rgb() && layout.bitsPerPlane * layout.planes <= 4) {
        std::memcpy(table, picture.palette.data(),
                    std::min<std::size_t>(picture.palette.size(), sizeof table));
    }
    uint8_t bytes[PcxHeader::kSize];
    writePcxHeader(header, table, 1, bytes);
    // Workers beyond what the bands can use would only wait.
    const uint32_t bands = (picture.height + bandRows() - 1) / bandRows();
    const unsigned workers = threads > 1 ? std::min<unsigned>(threads - 1, bands) : 0;
    bands_ = std::make_unique<OrderedBands>(bands <= 1 ? 0 : workers, 2 * std::max(workers, 1u));
    writes_ = std::make_unique<OrderedBands>(workers > 0 && bands > 1 ? 1 : 0, 4);
    return put(bytes, sizeof bytes);
}

void PcxRowWriter::encodeBand(const std::vector<uint8_t>& band, uint32_t first, uint32_t count, Encoded& out) const {
    // Buffers local to the call let several bands be encoded at once without sharing anything they
    // write. A row holds three bytes a pixel for RGB, otherwise one index a pixel.
    std::vector<uint8_t> row(picture_.layout.rgb() ? 3 * static_cast<std::size_t>(picture_.width) : picture_.width);
    std::vector<uint8_t> scratch;
    out.bytes.reserve(band.size() / 2);
    for (uint32_t i = 0; i < count; ++i) {
        // Stops at the first row the source refuses. The write step sees the error and drops the
        // rows encoded so far.
        if (!source_->pcxRow(band.data() + i * sourceRowBytes_, first + i, row.data(), out.error)) return;
        encodePcxRow(row.data(), picture_.width, picture_.layout, bytesPerLine_, scratch, out.bytes);
    }
}

bool PcxRowWriter::writeBand(std::vector<uint8_t> band, uint32_t first, uint32_t count) {
    if (failed_) {
        writes_->drain();  // so that error_ is settled
        return false;
    }
    // Shared ownership keeps the rows and the encoded bytes alive after this method returns, until
    // the last task that uses them is gone.
    auto shared = std::make_shared<std::vector<uint8_t>>(std::move(band));
    auto encoded = std::make_shared<Encoded>();
    bands_->submit([this, shared, encoded, first, count] { encodeBand(*shared, first, count, *encoded); },
                   [this, encoded] {
                       writes_->submit(
                           [this, encoded] {
                               if (failed_) return;
                               if (!encoded->error.empty()) {
                                   error_ = encoded->error;
                                   failed_ = true;
                                   return;
                               }
                               put(encoded->bytes.data(), encoded->bytes.size());
                           },
                           [] {});
                   });
    if (failed_) {
        writes_->drain();
        return false;
    }
    return true;
}

bool PcxRowWriter::finish() {
    // bands_ must be drained first, because its tasks are what submit to writes_. The other order
    // could leave a late write pending when the trailer goes out.
    bands_->drain();
    writes_->drain();
    if (failed_) return false;
    if (picture_.layout.bitsPerPlane == 8 && picture_.layout.planes == 1) {
        uint8_t trailer[pcxformat::kTrailerBytes] = {};
        trailer[0] = pcxformat::kTrailerMarker;
        // A palette shorter than 256 colours leaves the remaining entries zero.
        std::memcpy(trailer + 1, picture_.palette.data(),
                    std::min<std::size_t>(picture_.palette.size(), pcxformat::kColorMapBytes));
        if (!put(trailer, sizeof trailer)) return false;
    }
    // Flushing brings out write errors that buffering had held back, while they can still be
    // reported.
    if (std::fflush(file_) != 0) {
        error_ = std::strerror(errno != 0 ? errno : EIO);
        failed_ = true;
    }
    return !failed_;
}

}  // namespace tarnpcx
