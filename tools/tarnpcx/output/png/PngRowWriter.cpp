// PNG written from rows: bands filtered and compressed on the band pool's
// threads (through the banded writer) and written in order as IDAT chunks.

#include "output/png/PngRowWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "output/png/PngFilter.h"
#include "platform/Files.h"

namespace tarnpcx {

namespace {

// Large enough that the history lost at each band's start costs well under
// a percent of size, small enough that a 16-megapixel image makes dozens of
// bands to share out (a megabyte left threads idle at the end).
constexpr std::size_t kBandBytes = 256 * 1024;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Deflate with a 32 KiB window, no dictionary.
constexpr uint8_t kZlibHeader[2] = {0x78, 0x9C};

int paletteBitDepth(int32_t colors) {
    if (colors <= 2) return 1;
    if (colors <= 4) return 2;
    if (colors <= 16) return 4;
    return 8;
}

void putBigEndian(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

// One index per byte into `Bits`-bit samples, leftmost pixel in the high
// bits; the last byte's unused low bits 0.
template <int Bits>
void packRow(const uint8_t* indices, std::size_t width, uint8_t* out) {
    constexpr std::size_t kPerByte = 8 / Bits;
    constexpr unsigned kMask = (1u << Bits) - 1;
    const std::size_t whole = width / kPerByte;
    for (std::size_t i = 0; i < whole; ++i, indices += kPerByte) {
        unsigned byte = 0;
        for (std::size_t k = 0; k < kPerByte; ++k) {
            byte = byte << Bits | (indices[k] & kMask);
        }
        out[i] = static_cast<uint8_t>(byte);
    }
    const std::size_t rest = width % kPerByte;
    if (rest != 0) {
        unsigned byte = 0;
        for (std::size_t k = 0; k < rest; ++k) {
            byte = byte << Bits | (indices[k] & kMask);
        }
        out[whole] = static_cast<uint8_t>(byte << (Bits * (kPerByte - rest)));
    }
}

void packIndices(const uint8_t* indices, std::size_t width, int bits, uint8_t* out) {
    switch (bits) {
        case 1: return packRow<1>(indices, width, out);
        case 2: return packRow<2>(indices, width, out);
        default: return packRow<4>(indices, width, out);
    }
}

}  // namespace

struct PngRowWriter::Band {
    // Not zeroed: every byte is written before it is read.
    std::unique_ptr<uint8_t[]> raw;       // RGB: the row above, then the band's rows; packed: the indices
    std::unique_ptr<uint8_t[]> filtered;  // each row's filter byte and stored bytes
    ByteBuffer compressed;
    std::size_t rows = 0;
    bool last = false;
    uint32_t adler = 1;
};

namespace {

const char* const kCompressorFailed = "the compressor failed (out of memory?)";

}  // namespace

PngRowWriter::PngRowWriter() = default;

PngRowWriter::~PngRowWriter() = default;

bool PngRowWriter::fail(const std::string& message) {
    if (!failed_) {
        message_ = message;
        failed_ = true;
    }
    return false;
}

// The banded writer's answer, its error taken as this writer's.
bool PngRowWriter::failed(bool ok) { return ok || fail(bands_.error()); }

bool PngRowWriter::begin(std::FILE* file, const PngLayout& layout, const PngSettings& settings,
                         const FileThreads& threads) {
    file_ = file;
    layout_ = layout;
    settings_ = settings;
    const int32_t count = layout.colors < 0 ? 0 : (layout.colors > 256 ? 256 : layout.colors);
    const uint64_t width = layout.width;
    uint8_t bitDepth = 8;
    uint8_t colorType = 2;
    switch (layout.rows) {
        case RowLayout::Rows::Bits:
            bitDepth = 1;
            colorType = 0;
            storedRowBytes_ = static_cast<std::size_t>((width + 7) / 8);
            break;
        case RowLayout::Rows::Indices:
            paletteBits_ = paletteBitDepth(count);
            packed_ = paletteBits_ < 8;
            bitDepth = static_cast<uint8_t>(paletteBits_);
            colorType = 3;
            storedRowBytes_ = static_cast<std::size_t>((width * static_cast<uint64_t>(paletteBits_) + 7) / 8);
            break;
        case RowLayout::Rows::Rgb:
            storedRowBytes_ = static_cast<std::size_t>(width * 3);
            filtered_ = true;
            break;
    }
    if (layout.width == 0 || layout.height == 0 || layout.width > 0x7FFFFFFFu || layout.height > 0x7FFFFFFFu) {
        return fail("no PNG holds a " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                    " image");
    }
    // A band holds at least one row, and fits the engines' 32-bit counts.
    if (storedRowBytes_ > (1u << 30)) {
        return fail("rows of " + std::to_string(storedRowBytes_) + " bytes are too long");
    }
    bandRows_ = kBandBytes / (storedRowBytes_ + 1);
    if (bandRows_ == 0) bandRows_ = 1;
    bandCount_ = (layout.height + bandRows_ - 1) / bandRows_;
    imageBytes_ = static_cast<std::size_t>(layout.height) * (storedRowBytes_ + 1);

    const unsigned workers = threads.bandWorkers(bandCount_, BandWork::Compute);
    // Enough bands in flight that every worker has one while the rows of
    // the next are decoded and the oldest waits to be written.
    const std::size_t slotCount = workers == 0 ? 1 : std::min<std::size_t>(workers + 2, bandCount_);
    try {
        lastRow_.assign(filtered_ ? storedRowBytes_ : 0, 0);
        slots_.resize(slotCount);  // each made when first needed
        deflaters_.resize(workers + 1);  // each made by its thread when first needed
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
    BandedWriter::Plan plan;
    plan.rows = layout.height;
    plan.bandRows = bandRows_;
    plan.slots = slotCount;
    plan.workers = workers;
    if (!failed(bands_.begin(plan))) {
        return false;
    }

    uint8_t header[13];
    putBigEndian(header, layout.width);
    putBigEndian(header + 4, layout.height);
    header[8] = bitDepth;
    header[9] = colorType;
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering
    header[12] = 0;  // not interlaced
    if (std::fwrite(kSignature, 1, sizeof kSignature, file_) != sizeof kSignature ||
        !writeChunk("IHDR", nullptr, 0, header, sizeof header, nullptr, 0)) {
        return fail(platform::errorText(errno));
    }
    if (layout.rows == RowLayout::Rows::Indices) {
        uint8_t entries[768];
        std::memcpy(entries, layout.palette, static_cast<std::size_t>(count) * 3);
        if (!writeChunk("PLTE", nullptr, 0, entries, static_cast<std::size_t>(count) * 3, nullptr, 0)) {
            return fail(platform::errorText(errno));
        }
    }
    if (layout.pixelsPerMetreX != 0 && layout.pixelsPerMetreY != 0) {
        uint8_t resolution[9];
        putBigEndian(resolution, layout.pixelsPerMetreX);
        putBigEndian(resolution + 4, layout.pixelsPerMetreY);
        resolution[8] = 1;  // the unit is the metre
        if (!writeChunk("pHYs", nullptr, 0, resolution, sizeof resolution, nullptr, 0)) {
            return fail(platform::errorText(errno));
        }
    }
    return true;
}

// False with errno set when a write failed.
bool PngRowWriter::writeChunk(const char* type, const uint8_t* prefix, std::size_t prefixSize, const uint8_t* body,
                              std::size_t bodySize, const uint8_t* suffix, std::size_t suffixSize) {
    uint8_t head[8];
    putBigEndian(head, static_cast<uint32_t>(prefixSize + bodySize + suffixSize));
    std::memcpy(head + 4, type, 4);
    uint32_t crc = crc32Of(0, head + 4, 4);
    crc = crc32Of(crc, prefix, prefixSize);
    crc = crc32Of(crc, body, bodySize);
    crc = crc32Of(crc, suffix, suffixSize);
    uint8_t tail[4];
    putBigEndian(tail, crc);
    const auto put = [&](const uint8_t* data, std::size_t size) {
        return size == 0 || std::fwrite(data, 1, size, file_) == size;
    };
    return put(head, 8) && put(prefix, prefixSize) && put(body, bodySize) && put(suffix, suffixSize) && put(tail, 4);
}

// A band starts in `slot`: its memory made when the slot is first used.
bool PngRowWriter::openBand(std::size_t slot, uint64_t, std::string& error) {
    std::unique_ptr<Band>& band = slots_[slot];
    if (band == nullptr) {
        const std::size_t rawBytes = filtered_ ? (bandRows_ + 1) * storedRowBytes_
                                     : packed_ ? bandRows_ * static_cast<std::size_t>(layout_.width)
                                               : 0;
        band.reset(new (std::nothrow) Band);
        if (band != nullptr) {
            band->raw.reset(rawBytes == 0 ? nullptr : new (std::nothrow) uint8_t[rawBytes]);
            band->filtered.reset(new (std::nothrow) uint8_t[bandRows_ * (storedRowBytes_ + 1)]);
        }
        if (band == nullptr || (rawBytes != 0 && band->raw == nullptr) || band->filtered == nullptr) {
            band.reset();
            error = "out of memory";
            return false;
        }
    }
    if (filtered_) {
        std::memcpy(band->raw.get(), lastRow_.data(), storedRowBytes_);
    }
    band->rows = 0;
    band->last = false;
    return true;
}

uint8_t* PngRowWriter::bandRow(std::size_t slot, std::size_t index) {
    Band& band = *slots_[slot];
    if (filtered_) return band.raw.get() + (index + 1) * storedRowBytes_;
    if (packed_) return band.raw.get() + index * layout_.width;
    return band.filtered.get() + index * (storedRowBytes_ + 1) + 1;
}

void PngRowWriter::closeBand(std::size_t slot, std::size_t rows, bool last) {
    Band& band = *slots_[slot];
    band.rows = rows;
    band.last = last;
    if (filtered_) {
        std::memcpy(lastRow_.data(), band.raw.get() + band.rows * storedRowBytes_, storedRowBytes_);
    }
}

uint8_t* PngRowWriter::nextRow() {
    if (failed_) return nullptr;
    uint8_t* const row = bands_.nextRow();
    if (row == nullptr) failed(false);
    return row;
}

bool PngRowWriter::putRow() { return !failed_ && failed(bands_.putRow()); }

// Filters (or packs) and compresses one band; any of the pool's threads.
std::string PngRowWriter::makeBand(std::size_t slot, unsigned thread) {
    Band& band = *slots_[slot];
    std::unique_ptr<BandDeflater>& deflater = deflaters_[thread];
    if (deflater == nullptr) {
        deflater.reset(new (std::nothrow)
                           BandDeflater(settings_.level, imageBytes_, filtered_ ? RowFilter::Adaptive : RowFilter::None));
        if (deflater == nullptr) return kCompressorFailed;
    }
    const std::size_t rb = storedRowBytes_;
    uint8_t* const out = band.filtered.get();
    for (std::size_t r = 0; r < band.rows; ++r) {
        if (filtered_) {
            filterRow(RowFilter::Adaptive, band.raw.get() + (r + 1) * rb, band.raw.get() + r * rb, rb, 3,
                      out + r * (rb + 1));
            continue;
        }
        out[r * (rb + 1)] = 0;  // unfiltered
        if (packed_) {
            packIndices(band.raw.get() + r * layout_.width, layout_.width, paletteBits_, out + r * (rb + 1) + 1);
        }
    }
    const std::size_t size = band.rows * (rb + 1);
    band.adler = adler32Of(1, out, size);
    band.compressed.clear();
    return deflater->compress(out, size, band.last, band.compressed) ? "" : kCompressorFailed;
}

// Bands come here one at a time, in order.
std::string PngRowWriter::deliverBand(std::size_t slot) {
    Band& band = *slots_[slot];
    const std::size_t filteredSize = band.rows * (storedRowBytes_ + 1);
    adler_ = bandsWritten_ == 0 ? band.adler : adler32Joined(adler_, band.adler, filteredSize);
    uint8_t trailer[4];
    putBigEndian(trailer, adler_);
    const bool first = bandsWritten_ == 0;
    ++bandsWritten_;
    if (!writeChunk("IDAT", first ? kZlibHeader : nullptr, first ? sizeof kZlibHeader : 0, band.compressed.data(),
                    band.compressed.size(), band.last ? trailer : nullptr, band.last ? sizeof trailer : 0)) {
        return platform::errorText(errno);
    }
    return "";
}

bool PngRowWriter::finish() {
    if (failed_ || !failed(bands_.finish())) return false;
    if (!writeChunk("IEND", nullptr, 0, nullptr, 0, nullptr, 0)) return fail(platform::errorText(errno));
    if (std::fflush(file_) != 0) return fail(platform::errorText(errno));
    return true;
}

}  // namespace tarnpcx
