// PCX files written from rows, in bands encoded on the band pool.

#include "output/pcx/PcxRowWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "PcxFormat.h"
#include "PcxHeader.h"
#include "output/pcx/PcxLineEncoder.h"
#include "platform/Files.h"

namespace tarnpcx {

namespace {

// Turns picture rows into a PCX file through a fixed set of slots that each carry one band from
// filling to writing. begin() comes first, since it sets the row size, layout and slots the other
// calls use, and it writes the header. Rows then arrive singly through nextRow() and putRow(), or
// as whole bands through writeBand(). makeBand() packs and encodes a slot's rows, deliverBand()
// appends the result to the file, and finish() adds any trailer and flushes. The first failure is
// kept, and later calls that take rows or finish refuse to go on.
constexpr uint32_t kLargestField = 0xFFFF;
// Source bytes in one band: enough to keep a worker busy for a while,
// few enough that a few bands in flight stay small.
constexpr std::size_t kBandBytes = 256 * 1024;

struct BitReversal {
    uint8_t of[256];
    constexpr BitReversal() : of{} {
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            // Bit b moves to bit 7 - b, so 0x01 becomes 0x80 and 0x06 becomes 0x60.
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
        // The shift brings bit `plane` of each byte to its top bit, which movemask collects.
        // Shifting 16-bit lanes spills bits of the lower byte into the upper one, but only into
        // its low 7 - plane bits, never the top one. Pixel 0 lands in bit 0 of the mask, hence the
        // reversal.
        const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(pixels, 7 - plane)));
        line[x / 8] = kReversed.of[bits & 0xFF];
        line[x / 8 + 1] = kReversed.of[bits >> 8];
    }
#endif
    for (; x < width; ++x) {
        // This only sets bits, so the line must arrive zeroed. With width 20 the vector loop takes
        // 16 pixels and this one puts the last four in bits 7 to 4 of byte 2.
        line[x / 8] = static_cast<uint8_t>(line[x / 8] | (((row[x] >> plane) & 1) << (7 - x % 8)));
    }
}

// Two or four bits a pixel in one plane.
void packIndices(const uint8_t* row, uint32_t width, int bits, uint8_t* line) {
    const uint32_t perByte = 8 / static_cast<uint32_t>(bits);
    const unsigned mask = (1u << bits) - 1;
    for (uint32_t x = 0; x < width; ++x) {
        // The leftmost pixel takes the highest bits: at two bits a pixel, x = 1 gives 8 - 2 * 2 =
        // 4, so it fills bits 5 and 4.
        const unsigned shift = 8 - static_cast<unsigned>(bits) * (1 + x % perByte);
        line[x / perByte] = static_cast<uint8_t>(line[x / perByte] | ((row[x] & mask) << shift));
    }
}

}  // namespace

uint32_t largestPcxSide(const PcxLayoutChoice& layout) {
    // Xmax = width - 1 must fit, and so must the byte count, even for one plane.
    const uint32_t byCoordinates = kLargestField + 1;
    // A single plane's count is padded to even, so its limit is 65534 bytes: 65534 pixels at 8
    // bits, against 65535 with three planes. At 4 bits or fewer the coordinates are the tighter
    // limit, 65536.
    const uint32_t byLine = (layout.planes > 1 ? kLargestField : kLargestField & ~1u) * 8 / layout.bitsPerPlane;
    return std::min(byCoordinates, byLine);
}

int32_t pcxBytesPerLine(uint32_t width, const PcxLayoutChoice& layout) {
    const int64_t bytes = pcxPixelBytes(width, layout.bitsPerPlane);
    // Five pixel bytes become 6 in one plane but stay 5 in each of three.
    return static_cast<int32_t>(layout.planes > 1 ? bytes : bytes + (bytes & 1));
}

void encodePcxRow(const uint8_t* row, uint32_t width, const PcxLayoutChoice& layout, int32_t bytesPerLine,
                  std::vector<uint8_t>& scratch, std::vector<uint8_t>& out) {
    const auto lineBytes = static_cast<std::size_t>(bytesPerLine);
    const std::size_t planes = layout.planes;
    // Zeroed for every row, because the packers OR into it and the padding byte is never written.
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
    // Grown to the worst case before encoding and cut back afterwards; earlier rows in `out` stay
    // in place.
    out.resize(at + mostEncodedBytes(scratch.size()));
    std::size_t written = 0;
    for (std::size_t p = 0; p < planes; ++p) {
        written += encodeScanLine(scratch.data() + p * lineBytes, lineBytes, out.data() + at + written);
    }
    out.resize(at + written);
}

PcxRowWriter::PcxRowWriter() = default;
PcxRowWriter::~PcxRowWriter() = default;

uint32_t PcxRowWriter::bandRows() const {
    // The inner max avoids dividing by zero before begin(), and the height's max keeps the clamp's
    // bounds in order. Rows of 3000 bytes give 262144 / 3000 = 87 to a band, fewer if the picture
    // is shorter.
    const std::size_t rows = kBandBytes / std::max<std::size_t>(sourceRowBytes_, 1);
    return static_cast<uint32_t>(std::clamp<std::size_t>(rows, 1, std::max<uint32_t>(picture_.height, 1)));
}

bool PcxRowWriter::fail(const std::string& message) {
    // Later failures often follow from the first, so its message is not overwritten.
    if (!failed_) error_ = message;
    failed_ = true;
    return false;
}

// Despite the name, answers true when all is well; otherwise it records the pool's error and
// answers false.
bool PcxRowWriter::failed(bool ok) { return ok || fail(bands_.error()); }

bool PcxRowWriter::put(const uint8_t* bytes, std::size_t count) {
    if (count > 0 && std::fwrite(bytes, 1, count, file_) != count) {
        return fail(platform::errorText(errno != 0 ? errno : EIO));
    }
    return true;
}

bool PcxRowWriter::begin(std::FILE* file, const PcxPicture& picture, const PcxRowSource& source,
                         std::size_t sourceRowBytes, const FileThreads& threads) {
    file_ = file;
    picture_ = picture;
    source_ = &source;
    sourceRowBytes_ = sourceRowBytes;
    const PcxLayoutChoice& layout = picture.layout;
    bytesPerLine_ = pcxBytesPerLine(picture.width, layout);
    PcxHeader header{};
    header.manufacturer = pcxformat::kManufacturer;
    header.version = picture.version;
    header.encoding = pcxformat::kEncodingRunLength;
    header.bitsPerPlane = layout.bitsPerPlane;
    header.xMax = static_cast<int32_t>(picture.width) - 1;
    header.yMax = static_cast<int32_t>(picture.height) - 1;
    header.hDpi = picture.hDpi;
    header.vDpi = picture.vDpi;
    header.planes = layout.planes;
    header.bytesPerLine = bytesPerLine_;
    uint8_t table[pcxformat::kHeaderPaletteBytes] = {};
    if (!layout.rgb() && layout.bitsPerPlane * layout.planes <= 4) {
        const std::vector<uint8_t>& colors = picture.headerTable.empty() ? picture.palette : picture.headerTable;
        std::memcpy(table, colors.data(), std::min<std::size_t>(colors.size(), sizeof table));
    }
    uint8_t bytes[PcxHeader::kSize];
    writePcxHeader(header, table, 1, bytes);
    // Rounded up: 100 rows in bands of 87 make 2 bands.
    const uint32_t bands = (picture.height + bandRows() - 1) / bandRows();
    const unsigned workers = threads.bandWorkers(bands, BandWork::Compute);
    // Sized before the pool starts, as the plan takes its slot count from here; 4 workers get 10
    // slots.
    slots_.assign(2 * static_cast<std::size_t>(workers) + 2, Slot{});
    BandedWriter::Plan plan;
    plan.rows = picture.height;
    plan.bandRows = bandRows();
    plan.slots = slots_.size();
    plan.workers = workers;
    // The header goes out before begin() returns, ahead of the rows the caller then supplies.
    return failed(bands_.begin(plan)) && put(bytes, sizeof bytes);
}

std::string PcxRowWriter::makeBand(std::size_t slot, unsigned) {
    Slot& band = slots_[slot];
    std::vector<uint8_t> row(picture_.layout.rgb() ? 3 * static_cast<std::size_t>(picture_.width) : picture_.width);
    std::vector<uint8_t> scratch;
    band.encoded.clear();
    std::string error;
    for (uint32_t i = 0; i < band.count; ++i) {
        if (!source_->pcxRow(band.rows.data() + i * sourceRowBytes_, band.first + i, row.data(), error)) {
            // The earliest such band, as the pool reports the earliest failure.
            uint32_t earliest = pictureFaultAt_.load();
            // Several workers may fail at once. A failed exchange reloads `earliest`, so the loop
            // ends once this band is stored or an earlier one is: with failures at 87 and 174, 87
            // remains in either order.
            while (band.first < earliest && !pictureFaultAt_.compare_exchange_weak(earliest, band.first)) {
            }
            return error;
        }
        encodePcxRow(row.data(), picture_.width, picture_.layout, bytesPerLine_, scratch, band.encoded);
    }
    return "";
}

// On whichever thread the pool chooses: what goes wrong is said through the pool.
std::string PcxRowWriter::deliverBand(std::size_t slot) {
    const Slot& band = slots_[slot];
    if (!band.encoded.empty() && std::fwrite(band.encoded.data(), 1, band.encoded.size(), file_) != band.encoded.size()) {
        writeFaultAt_ = band.first;
        return platform::errorText(errno != 0 ? errno : EIO);
    }
    return "";
}

// A band is delivered only after every band before it was made and
// delivered, so the failure the pool reports (the earliest band's) is the
// picture's exactly when a band's rows failed before any write did.
bool PcxRowWriter::pictureFault() const { return failed_ && pictureFaultAt_.load() < writeFaultAt_; }

bool PcxRowWriter::openBand(std::size_t slot, uint64_t first, std::string&) {
    Slot& band = slots_[slot];
    band.first = static_cast<uint32_t>(first);
    band.count = 0;
    return true;
}

uint8_t* PcxRowWriter::bandRow(std::size_t slot, std::size_t index) {
    Slot& band = slots_[slot];
    // Sized once, at the band's first row, so pointers to its rows stay valid while it fills. A
    // short last band gets full room too, and `count` tells how much is used.
    if (index == 0) band.rows.resize(static_cast<std::size_t>(bandRows()) * sourceRowBytes_);
    return band.rows.data() + index * sourceRowBytes_;
}

void PcxRowWriter::closeBand(std::size_t slot, std::size_t rows, bool) {
    slots_[slot].count = static_cast<uint32_t>(rows);
}

bool PcxRowWriter::writeBand(std::vector<uint8_t> band, uint32_t first, uint32_t count) {
    if (failed_) return false;
    return failed(bands_.putBand(count, [&](std::size_t slot) {
        // The caller's buffer replaces the slot's without a copy; `count` is left to closeBand().
        slots_[slot].rows = std::move(band);
        slots_[slot].first = first;
    }));
}

uint8_t* PcxRowWriter::nextRow() {
    if (failed_) return nullptr;
    uint8_t* const row = bands_.nextRow();
    if (row == nullptr) failed(false);
    return row;
}

bool PcxRowWriter::putRow() { return !failed_ && failed(bands_.putRow()); }

bool PcxRowWriter::finish() {
    // The pool finishes first, so that the trailer follows the last band.
    if (failed_ || !failed(bands_.finish())) return false;
    if (picture_.layout.bitsPerPlane == 8 && picture_.layout.planes == 1) {
        uint8_t trailer[pcxformat::kTrailerBytes] = {};
        trailer[0] = pcxformat::kTrailerMarker;
        // A palette of fewer than 256 colours leaves the remaining entries zero.
        std::memcpy(trailer + 1, picture_.palette.data(),
                    std::min<std::size_t>(picture_.palette.size(), pcxformat::kColorMapBytes));
        if (!put(trailer, sizeof trailer)) return false;
    }
    // fwrite may have succeeded only into the stream's buffer, so a full disk can first show here.
    // The file stays open.
    if (std::fflush(file_) != 0) return fail(platform::errorText(errno != 0 ? errno : EIO));
    return true;
}

}  // namespace tarnpcx
