#include "output/BandDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#if TARNPCX_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

namespace tarnpcx {

namespace {

// Room for the band's output before the engine runs; grown when short.
std::size_t firstGuess(std::size_t size) { return size + size / 8 + 1024; }

}  // namespace

bool ByteBuffer::reserveMore(std::size_t extra) {
    if (capacity_ - size_ >= extra) return true;
    const std::size_t wanted = size_ + extra + (size_ + extra) / 4;
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[wanted]);
    if (bigger == nullptr) return false;
    if (size_ > 0) std::memcpy(bigger.get(), bytes_.get(), size_);
    bytes_ = std::move(bigger);
    capacity_ = wanted;
    return true;
}

bool ByteBuffer::append(const uint8_t* data, std::size_t size) {
    if (!reserveMore(size)) return false;
    if (size > 0) std::memcpy(bytes_.get() + size_, data, size);
    size_ += size;
    return true;
}

// How zlib searches when it takes a band ISA-L compressed less well: the
// lazy matcher (zlib's level 6) with deflateTune's knobs. Against level 6
// itself, a 258-byte nice length and a quarter of the chain: as small on
// flat areas and runs (which long matches serve), within 4% on dithering,
// at two thirds to a third of the time.
struct ZlibSearch {
    int good;   // shorten the search after a match this long
    int lazy;   // look for a longer match only after one shorter than this
    int nice;   // stop searching at a match this long
    int chain;  // candidates tried
};
constexpr ZlibSearch kTunedSearch = {4, 16, 258, 32};
// Images up to this many bytes of rows get zlib's level 6 itself on every
// band, since its time is small against a process start there.
constexpr std::size_t kSmallImageBytes = 1 << 20;

// Bytes of a band both engines try when choosing which takes it: a
// sixteenth, which costs photographs (where ISA-L stays) about a tenth.
constexpr std::size_t kSampleBytes = 16 * 1024;

struct BandDeflater::Engine {
    int level = kDefaultLevel;
    bool smallImage = false;
    bool zlibReady = false;
    z_stream zlib{};
    ByteBuffer scratch;
#if TARNPCX_HAVE_ISAL
    bool isal = false;
    isal_zstream stream{};
    std::vector<uint8_t> levelBuffer;
    ByteBuffer sample;
#endif

    ~Engine() {
        if (zlibReady) deflateEnd(&zlib);
    }

    bool isalFirst() const {
#if TARNPCX_HAVE_ISAL
        return isal;
#else
        return false;
#endif
    }

    // zlib at `level`; or, behind ISA-L, at level 6 (whose lazy matcher the
    // tuning is made for), tuned by `search` when it is given.
    bool compressZlib(const uint8_t* data, std::size_t size, bool last, const ZlibSearch* search,
                      ByteBuffer& out) {
        if (!zlibReady) {
            const int base = isalFirst() ? 6 : level;
            if (deflateInit2(&zlib, base, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
            zlibReady = true;
        } else if (deflateReset(&zlib) != Z_OK) {
            return false;
        }
        // A reset restores the level's own search, so tune every band.
        if (search != nullptr && deflateTune(&zlib, search->good, search->lazy, search->nice, search->chain) != Z_OK) {
            return false;
        }
        zlib.next_in = const_cast<Bytef*>(data);
        // Bands are far below 4 GiB; the writer keeps them so.
        zlib.avail_in = static_cast<uInt>(size);
        for (;;) {
            const std::size_t room = firstGuess(size);
            if (!out.reserveMore(room)) return false;
            zlib.next_out = out.data() + out.size();
            zlib.avail_out = static_cast<uInt>(room);
            const int status = deflate(&zlib, last ? Z_FINISH : Z_SYNC_FLUSH);
            out.setSize(out.size() + room - zlib.avail_out);
            if (status == Z_STREAM_END || (!last && status == Z_OK && zlib.avail_out > 0)) break;
            if (status != Z_OK && status != Z_BUF_ERROR) return false;
        }
        return true;
    }

#if TARNPCX_HAVE_ISAL
    bool compressIsal(const uint8_t* data, std::size_t size, bool last, ByteBuffer& out) {
        // Every band starts from a clean engine: match tables left by the
        // band this thread compressed before changed the bytes written, so
        // output depended on which thread took which band.
        stream = isal_zstream{};
        std::fill(levelBuffer.begin(), levelBuffer.end(), uint8_t{0});
        isal_deflate_init(&stream);
        stream.level = static_cast<uint32_t>(level);
        stream.level_buf = levelBuffer.empty() ? nullptr : levelBuffer.data();
        stream.level_buf_size = static_cast<uint32_t>(levelBuffer.size());
        stream.gzip_flag = IGZIP_DEFLATE;
        stream.end_of_stream = last ? 1 : 0;
        stream.flush = last ? NO_FLUSH : SYNC_FLUSH;
        stream.next_in = const_cast<uint8_t*>(data);
        stream.avail_in = static_cast<uint32_t>(size);
        for (;;) {
            const std::size_t room = firstGuess(size);
            if (!out.reserveMore(room)) return false;
            stream.next_out = out.data() + out.size();
            stream.avail_out = static_cast<uint32_t>(room);
            if (isal_deflate(&stream) != COMP_OK) return false;
            out.setSize(out.size() + room - stream.avail_out);
            // Done once the engine has nothing left to write: the end of the
            // stream, or the flush's empty block with room to spare.
            const bool done = last ? stream.internal_state.state == ZSTATE_END
                                   : stream.avail_in == 0 && (stream.avail_out > 0 ||
                                                              stream.internal_state.state == ZSTATE_NEW_HDR);
            if (done) break;
        }
        return true;
    }

    // ISA-L's match search is shallow: it is many times faster than zlib's
    // and as small on photographs, where few repeats exist, but up to a
    // third larger where repeats make most of the size. Which case a band
    // is shows in ISA-L's own result, or in a sample both engines compress.
    bool zlibWouldWin(const uint8_t* data, std::size_t size, std::size_t isalSize) {
        if (isalSize < size / 8) return true;
        const std::size_t part = size / 16 > kSampleBytes ? size / 16 : kSampleBytes;
        if (size <= 2 * part) return true;  // small enough to try whole
        sample.clear();
        scratch.clear();
        if (!compressIsal(data, part, false, sample) || !compressZlib(data, part, false, &kTunedSearch, scratch)) {
            return false;
        }
        return scratch.size() * 100 < sample.size() * 97;
    }

    bool compressHybrid(const uint8_t* data, std::size_t size, bool last, ByteBuffer& out) {
        const std::size_t start = out.size();
        if (!compressIsal(data, size, last, out)) return false;
        if (level < 2) return true;
        if (!smallImage && !zlibWouldWin(data, size, out.size() - start)) return true;
        scratch.clear();
        if (!compressZlib(data, size, last, smallImage ? nullptr : &kTunedSearch, scratch)) return false;
        if (scratch.size() < out.size() - start) {
            out.setSize(start);
            if (!out.append(scratch.data(), scratch.size())) return false;
        }
        return true;
    }
#endif
};

BandDeflater::BandDeflater(int level, std::size_t imageBytes) : engine_(new (std::nothrow) Engine) {
    if (engine_ == nullptr) return;
    engine_->smallImage = imageBytes <= kSmallImageBytes;
    engine_->level = level < kMinLevel ? kMinLevel : (level > kMaxLevel ? kMaxLevel : level);
#if TARNPCX_HAVE_ISAL
    // Levels 1 to 3 are ISA-L's own levels 1 to 3, from 2 up with zlib
    // taking the bands it does much better; above that zlib's levels.
    if (engine_->level <= 3) {
        static const std::size_t kBufferFor[] = {0, ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT,
                                                 ISAL_DEF_LVL3_DEFAULT};
        try {
            engine_->levelBuffer.resize(kBufferFor[engine_->level]);
            engine_->isal = true;
        } catch (const std::bad_alloc&) {
            engine_.reset();
        }
    }
#endif
}

BandDeflater::~BandDeflater() = default;

bool BandDeflater::compress(const uint8_t* data, std::size_t size, bool last, ByteBuffer& out) {
    if (engine_ == nullptr) return false;
#if TARNPCX_HAVE_ISAL
    if (engine_->isal) return engine_->compressHybrid(data, size, last, out);
#endif
    return engine_->compressZlib(data, size, last, nullptr, out);
}

const char* BandDeflater::fastEngine() {
#if TARNPCX_HAVE_ISAL
    return "ISA-L";
#else
    return "zlib";
#endif
}

// zlib's checksums answer their initial value for a null buffer, so an
// empty piece must not reach them.
uint32_t adler32Of(uint32_t adler, const uint8_t* data, std::size_t size) {
    if (size == 0) return adler;
#if TARNPCX_HAVE_ISAL
    return isal_adler32(adler, data, size);
#else
    return static_cast<uint32_t>(adler32_z(adler, data, size));
#endif
}

uint32_t adler32Joined(uint32_t first, uint32_t second, std::size_t secondSize) {
    return static_cast<uint32_t>(adler32_combine(first, second, static_cast<z_off_t>(secondSize)));
}

uint32_t crc32Of(uint32_t crc, const uint8_t* data, std::size_t size) {
    if (size == 0) return crc;
#if TARNPCX_HAVE_ISAL
    return crc32_gzip_refl(crc, data, size);
#else
    return static_cast<uint32_t>(crc32_z(crc, data, size));
#endif
}

}  // namespace tarnpcx
