/*
 * Writes a PNG whose image data is filtered and compressed in bands, on several threads when
 * allowed. begin writes the chunks that precede the image; writeRow gathers rows into a band, and
 * submitBand queues a full one for Workers or processes it on the spot. Bands live in a ring of
 * slots, and a slot is written out before it is filled again, which keeps the file in order and
 * memory bounded. finish writes the bands still held and closes with IEND. Once a call has failed,
 * failed_ makes later ones return false.
 */
#include "output/PngRowWriter.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "output/PngFilter.h"

namespace tarnpcx {

namespace {

// Large enough that the history lost at each band's start costs well under
// a percent of size, small enough that a 16-megapixel image makes dozens of
// bands to share out (a megabyte left threads idle at the end).
constexpr std::size_t kBandBytes = 256 * 1024;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Deflate with a 32 KiB window, no dictionary.
constexpr uint8_t kZlibHeader[2] = {0x78, 0x9C};

// The smallest depth PNG allows that holds every index: 3 colours need 2 bits, 5 need 4, and 17
// already need 8.
int paletteBitDepth(int32_t colours) {
    if (colours <= 2) return 1;
    if (colours <= 4) return 2;
    if (colours <= 16) return 4;
    return 8;
}

void putBigEndian(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

// One index per byte into `bits`-bit samples, leftmost pixel in the high bits.
void packIndices(const uint8_t* indices, std::size_t width, int bits, uint8_t* out, std::size_t outBytes) {
    // The loop ORs samples in, so old slot contents must be cleared first; this also zeroes the
    // unused bits of the last byte.
    std::memset(out, 0, outBytes);
    const std::size_t perByte = static_cast<std::size_t>(8 / bits);
    const unsigned mask = (1u << bits) - 1;
    for (std::size_t x = 0; x < width; ++x) {
        // At 2 bits the shifts run 6, 4, 2, 0, so indices 1, 2, 3, 0 pack into 0x6C.
        const unsigned shift = static_cast<unsigned>(8 - bits) - static_cast<unsigned>(bits) * (x % perByte);
        out[x / perByte] = static_cast<uint8_t>(out[x / perByte] | ((indices[x] & mask) << shift));
    }
}

}  // namespace

// One slot of the ring, with all that a thread needs to compress its rows alone. From submission
// until the state is Done or Failed it belongs to the worker, and the writing thread must leave it
// be.
struct PngRowWriter::Band {
    enum class State { Free, Filling, Queued, Done, Failed };
    // Not zeroed: every byte is written before it is read.
    std::unique_ptr<uint8_t[]> raw;  // the row above, then the band's rows
    // Each row is one byte longer here than in `raw`, for the filter type PNG puts before it.
    std::unique_ptr<uint8_t[]> filtered;
    ByteBuffer compressed;
    std::size_t rows = 0;
    bool last = false;
    uint32_t adler = 1;
    State state = State::Free;
};

namespace {

struct BandFormat {
    RowFilter filter = RowFilter::None;
    std::size_t rowBytes = 0;
    std::size_t step = 1;
};

// Filters and compresses one band; any thread, touching only the band.
bool processBand(PngRowWriter::Band& band, const BandFormat& format, BandDeflater& deflater) {
    const std::size_t rb = format.rowBytes;
    for (std::size_t r = 0; r < band.rows; ++r) {
        // Row r of the band sits at r + 1 in `raw`, so the row before it is always at r, even for
        // the band's first row.
        filterRow(format.filter, band.raw.get() + (r + 1) * rb, band.raw.get() + r * rb, rb, format.step,
                  band.filtered.get() + r * (rb + 1));
    }
    const std::size_t size = band.rows * (rb + 1);
    // Each band's checksum starts afresh at 1, so it does not depend on earlier bands; writeBand
    // joins them in order later.
    band.adler = adler32Of(1, band.filtered.get(), size);
    band.compressed.clear();
    return deflater.compress(band.filtered.get(), size, band.last, band.compressed);
}

BandFormat formatOf(const PngLayout& layout, std::size_t rowBytes) {
    BandFormat format;
    format.rowBytes = rowBytes;
    // The step is the distance in bytes to the same sample of the pixel on the left: 3 for RGB.
    // Packed greys and indices go unfiltered.
    format.step = layout.type == PngLayout::Type::Rgb8 ? 3 : 1;
    format.filter = layout.type == PngLayout::Type::Rgb8 ? RowFilter::Adaptive : RowFilter::None;
    return format;
}

}  // namespace

// A pool of threads taking bands from one queue. The mutex guards the queue, the stop flag and
// each queued band's state. Bands may finish in any order, since the caller waits for them one by
// one in file order.
class PngRowWriter::Workers {
public:
    Workers(int level, std::size_t imageBytes, BandFormat format)
        : level_(level), imageBytes_(imageBytes), format_(format) {}

    ~Workers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Threads finish the band in hand and then leave, even with others still queued. Those
            // are abandoned, so a complete file needs waitFor on each band first.
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    // How many started; thread limits may allow fewer than asked.
    std::size_t start(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            try {
                threads_.emplace_back([this] { run(); });
            } catch (const std::system_error&) {
                // Threads already started are kept. With none at all, begin falls back to
                // compressing on the calling thread.
                break;
            }
        }
        return threads_.size();
    }

    void submit(Band& band) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            band.state = Band::State::Queued;
            queue_.push_back(&band);
        }
        work_.notify_one();
    }

    // Taking the mutex after the worker set the state also makes the band's compressed bytes and
    // checksum visible to the caller.
    void waitFor(Band& band) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return band.state == Band::State::Done || band.state == Band::State::Failed; });
    }

private:
    void run() {
        // One deflater per thread, reused for every band it takes, so no compressor state is
        // shared.
        BandDeflater deflater(level_, imageBytes_, format_.filter);
        for (;;) {
            Band* band = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (stopping_) return;
                band = queue_.front();
                queue_.pop_front();
            }
            // Runs without the lock, which is what lets bands be compressed side by side.
            const bool ok = processBand(*band, format_, deflater);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                band->state = ok ? Band::State::Done : Band::State::Failed;
            }
            done_.notify_all();
        }
    }

    const int level_;
    const std::size_t imageBytes_;
    const BandFormat format_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<Band*> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

PngRowWriter::PngRowWriter() = default;

PngRowWriter::~PngRowWriter() {
    // Workers hold bare pointers to the bands in slots_, so they must have stopped before those
    // are freed.
    workers_.reset();  // joins the threads before the bands they use go
}

// Keeps the first message, as later failures tend to follow from it, and returns false so a caller
// can return the call itself.
bool PngRowWriter::fail(const std::string& message) {
    if (!failed_) {
        message_ = message;
        failed_ = true;
    }
    return false;
}

bool PngRowWriter::begin(std::FILE* file, const PngLayout& layout, const PngSettings& settings) {
    file_ = file;
    layout_ = layout;
    settings_ = settings;
    const int32_t count = layout.colours < 0 ? 0 : (layout.colours > 256 ? 256 : layout.colours);
    // Widened to 64 bits so the products below cannot overflow: a width near 2^31 times 3 does not
    // fit in 32.
    const uint64_t width = layout.width;
    uint8_t bitDepth = 8;
    uint8_t colourType = 2;
    switch (layout.type) {
        case PngLayout::Type::Grey1:
            bitDepth = 1;
            colourType = 0;
            storedRowBytes_ = static_cast<std::size_t>((width + 7) / 8);
            break;
        case PngLayout::Type::Palette:
            paletteBits_ = paletteBitDepth(count);
            bitDepth = static_cast<uint8_t>(paletteBits_);
            colourType = 3;
            // Rounds up to whole bytes: 10 pixels at 4 bits are 40 bits, or 5 bytes.
            storedRowBytes_ = static_cast<std::size_t>((width * static_cast<uint64_t>(paletteBits_) + 7) / 8);
            break;
        case PngLayout::Type::Rgb8:
            storedRowBytes_ = static_cast<std::size_t>(width * 3);
            pixelStep_ = 3;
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
    // The extra byte is the filter type. RGB rows of 1000 pixels take 3001 bytes, giving 87 rows a
    // band, and 1000 such rows make 12 bands.
    bandRows_ = kBandBytes / (storedRowBytes_ + 1);
    if (bandRows_ == 0) bandRows_ = 1;
    bandCount_ = (layout.height + bandRows_ - 1) / bandRows_;

    std::size_t threads = settings.threads == 0 ? 1 : settings.threads;
    if (threads > bandCount_) threads = bandCount_;
    // Enough bands in flight that every worker has one while this thread
    // fills the next and the oldest waits to be written.
    const std::size_t slotCount = threads <= 1 ? 1 : (threads + 2 < bandCount_ ? threads + 2 : bandCount_);
    const BandFormat format = formatOf(layout_, storedRowBytes_);
    const std::size_t imageBytes = static_cast<std::size_t>(layout.height) * (storedRowBytes_ + 1);
    try {
        // Starts as zeros because PNG defines the row above the first one so.
        lastRow_.assign(storedRowBytes_, 0);
        slots_.resize(slotCount);  // each made when first needed
        if (threads > 1) {
            workers_ = std::make_unique<Workers>(settings.level, imageBytes, format);
            if (workers_->start(threads) == 0) workers_.reset();
        }
        if (workers_ == nullptr) {
            inlineDeflater_ = std::make_unique<BandDeflater>(settings.level, imageBytes, format.filter);
        }
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }

    uint8_t header[13];
    putBigEndian(header, layout.width);
    putBigEndian(header + 4, layout.height);
    header[8] = bitDepth;
    header[9] = colourType;
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering
    header[12] = 0;  // not interlaced
    if (std::fwrite(kSignature, 1, sizeof kSignature, file_) != sizeof kSignature) {
        return fail(std::strerror(errno));
    }
    if (!writeChunk("IHDR", nullptr, 0, header, sizeof header, nullptr, 0)) return false;
    if (layout.type == PngLayout::Type::Palette) {
        uint8_t entries[768];
        std::memcpy(entries, layout.palette, static_cast<std::size_t>(count) * 3);
        if (!writeChunk("PLTE", nullptr, 0, entries, static_cast<std::size_t>(count) * 3, nullptr, 0)) return false;
    }
    if (layout.pixelsPerMetreX != 0 && layout.pixelsPerMetreY != 0) {
        uint8_t resolution[9];
        putBigEndian(resolution, layout.pixelsPerMetreX);
        putBigEndian(resolution + 4, layout.pixelsPerMetreY);
        resolution[8] = 1;  // the unit is the metre
        if (!writeChunk("pHYs", nullptr, 0, resolution, sizeof resolution, nullptr, 0)) return false;
    }
    return true;
}

bool PngRowWriter::writeChunk(const char* type, const uint8_t* prefix, std::size_t prefixSize, const uint8_t* body,
                              std::size_t bodySize, const uint8_t* suffix, std::size_t suffixSize) {
    uint8_t head[8];
    // The length counts the data alone, while the checksum below covers the type as well. The
    // three pieces count as one body, which saves copying the zlib header and trailer next to the
    // compressed bytes.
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
    if (!put(head, 8) || !put(prefix, prefixSize) || !put(body, bodySize) || !put(suffix, suffixSize) ||
        !put(tail, 4)) {
        return fail(std::strerror(errno));
    }
    return true;
}

// Takes the slot the next band goes in, writing out the band it held.
bool PngRowWriter::startBand() {
    // Slots are used in turn: with 6 of them, band 6 (counting from 0) returns to the slot of band
    // 0, the oldest in flight.
    std::unique_ptr<Band>& slot = slots_[bandsStarted_ % slots_.size()];
    if (slot == nullptr) {
        slot.reset(new (std::nothrow) Band);
        if (slot != nullptr) {
            slot->raw.reset(new (std::nothrow) uint8_t[(bandRows_ + 1) * storedRowBytes_]);
            slot->filtered.reset(new (std::nothrow) uint8_t[bandRows_ * (storedRowBytes_ + 1)]);
        }
        if (slot == nullptr || slot->raw == nullptr || slot->filtered == nullptr) {
            slot.reset();
            return fail("out of memory");
        }
    }
    Band& band = *slot;
    // Bands are written in order, so the slot holds an unwritten band just
    // when as many are in flight as there are slots. (Its state is not read
    // here: a worker may be setting it.)
    if (bandsStarted_ - bandsWritten_ == slots_.size() && !writeBand(band)) return false;
    // Must come after writeBand, which waits for the worker: until then the worker may still be
    // reading `raw`. The copied row is the last of the band before, so filtering runs on across
    // the boundary.
    std::memcpy(band.raw.get(), lastRow_.data(), storedRowBytes_);
    band.rows = 0;
    band.last = false;
    band.state = Band::State::Filling;
    filling_ = &band;
    ++bandsStarted_;
    return true;
}

bool PngRowWriter::submitBand() {
    Band& band = *filling_;
    filling_ = nullptr;
    // Set before the band is queued, since the worker passes it to the compressor.
    band.last = rowsWritten_ == layout_.height;
    // Row 0 of `raw` is the row above, so the band's last row is at index `rows`, not `rows` - 1.
    std::memcpy(lastRow_.data(), band.raw.get() + band.rows * storedRowBytes_, storedRowBytes_);
    if (workers_ != nullptr) {
        workers_->submit(band);
        return true;
    }
    const bool ok = processBand(band, formatOf(layout_, storedRowBytes_), *inlineDeflater_);
    band.state = ok ? Band::State::Done : Band::State::Failed;
    // A compression failure is not returned here. It stays in the band's state, and writeBand
    // reports it on either path.
    return true;
}

// Bands are written strictly in the order they were started.
bool PngRowWriter::writeBand(Band& band) {
    // The state may be read only after this wait, because a worker could still be changing it.
    if (workers_ != nullptr) workers_->waitFor(band);
    if (band.state == Band::State::Failed) {
        band.state = Band::State::Free;
        return fail("the compressor failed (out of memory?)");
    }
    const std::size_t filteredSize = band.rows * (storedRowBytes_ + 1);
    // The joined value equals a checksum over all filtered bytes so far; joining needs the length
    // of the second part.
    adler_ = bandsWritten_ == 0 ? band.adler : adler32Joined(adler_, band.adler, filteredSize);
    uint8_t trailer[4];
    putBigEndian(trailer, adler_);
    const bool first = bandsWritten_ == 0;
    ++bandsWritten_;
    band.state = Band::State::Free;
    // The IDAT chunks together form one zlib stream: the header opens the first, the checksum
    // closes the last, and those between hold compressed bytes alone. A picture of one band
    // carries both in a single chunk.
    return writeChunk("IDAT", first ? kZlibHeader : nullptr, first ? sizeof kZlibHeader : 0, band.compressed.data(),
                      band.compressed.size(), band.last ? trailer : nullptr, band.last ? sizeof trailer : 0);
}

bool PngRowWriter::writeRow(const uint8_t* row) {
    // Empty slots mean begin has not got far enough to set up the ring.
    if (failed_ || slots_.empty()) return false;
    if (rowsWritten_ >= layout_.height) return fail("more rows than the image's height");
    if (filling_ == nullptr && !startBand()) return false;
    Band& band = *filling_;
    uint8_t* at = band.raw.get() + (band.rows + 1) * storedRowBytes_;
    // Only indices below 8 bits are packed here. Other rows must arrive in stored form, which for
    // one-bit grey means already eight pixels a byte.
    if (layout_.type == PngLayout::Type::Palette && paletteBits_ < 8) {
        packIndices(row, layout_.width, paletteBits_, at, storedRowBytes_);
    } else {
        std::memcpy(at, row, storedRowBytes_);
    }
    ++band.rows;
    ++rowsWritten_;
    // The last band is submitted as soon as the final row arrives, even when short, so finish has
    // none left to submit.
    if (band.rows == bandRows_ || rowsWritten_ == layout_.height) return submitBand();
    return true;
}

bool PngRowWriter::finish() {
    if (failed_ || slots_.empty()) return false;
    if (rowsWritten_ != layout_.height) return fail("fewer rows than the image's height");
    // The ring still holds the newest bands. With 12 bands and 6 slots, startBand has written 6 by
    // now and this loop writes the other 6, oldest first.
    while (bandsWritten_ < bandsStarted_) {
        if (!writeBand(*slots_[bandsWritten_ % slots_.size()])) return false;
    }
    if (!writeChunk("IEND", nullptr, 0, nullptr, 0, nullptr, 0)) return false;
    if (std::fflush(file_) != 0) return fail(std::strerror(errno));
    return true;
}

}  // namespace tarnpcx
