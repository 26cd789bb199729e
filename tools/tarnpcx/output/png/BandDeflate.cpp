// Deflating bands of PNG rows apart so that they join into one stream,
// with the engine for each level: ISA-L, zlib or libdeflate.

#include "output/png/BandDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "CpuFeatures.h"
#include "output/png/HuffmanBand.h"

#if TARNPCX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#if TARNPCX_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define TARNPCX_SETTLE_VECTORS 1
#endif
#endif

namespace tarnpcx {

namespace {

// Room for the band's output before the engine runs; grown when short.
std::size_t firstGuess(std::size_t size) { return size + size / 8 + 1024; }

#if TARNPCX_HAVE_ISAL
#if TARNPCX_SETTLE_VECTORS
__attribute__((target("avx"))) void zeroUpperVectors() { _mm256_zeroupper(); }
#endif

// ISA-L's AVX code returns with the upper halves of the vector registers
// in use; SSE code run after it on the same thread (the baseline's filter,
// packing, Huffman coding, zlib) then stalled on that state, which doubled
// a 24-bit PNG's time on the band workers. Called after every ISA-L call.
void settleVectorsAfterIsal() {
#if TARNPCX_SETTLE_VECTORS
    static const bool hasAvx = detectCpuFeatures().avx2;
    if (hasAvx) zeroUpperVectors();
#endif
}
#endif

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
// lazy matcher (zlib's level 6) with deflateTune's knobs. For indices and
// bits, against level 6 itself, a 258-byte nice length and a quarter of
// the chain: as small on flat areas and runs (which long matches serve),
// within 4% on dithering, at two thirds to a third of the time. Filtered
// RGB rows that ISA-L does badly on are gradients and renders, whose
// repeats lie far apart: they need level 6's whole chain (a quarter of it
// left a 24-bit radial gradient 15% over level 6's size).
struct ZlibSearch {
    int good;   // shorten the search after a match this long
    int lazy;   // look for a longer match only after one shorter than this
    int nice;   // stop searching at a match this long
    int chain;  // candidates tried
};
constexpr ZlibSearch kTunedSearch = {4, 16, 258, 32};
constexpr ZlibSearch kTunedFilteredSearch = {8, 32, 258, 128};
// Images up to this many bytes of rows get zlib's level 6 on every band,
// since its time is small against a process start there.
constexpr std::size_t kSmallImageBytes = 1 << 20;
// ISA-L's output for a few hundred bytes of input depends on where in
// memory the process runs (seen up to 300 bytes: 1 run in 50 differs, none
// with address randomisation off), so bands this small, which cost nothing
// to compress either way, go to zlib and the bytes written stay the same.
constexpr std::size_t kSmallestIsalBand = 4096;

#if TARNPCX_HAVE_LIBDEFLATE
// libdeflate's levels behind ISA-L on filtered rows. Renders come out 2%
// smaller at the second, gradients 7-10% (the first left them up to 9%
// over zlib's level 6), at twice the first's time; so a band takes the
// second where its start, this long, comes out this much smaller there
// (in percent of the first's size), which keeps gradients of 2048 to 8000
// pixels a side within 2% of zlib's level 6 and renders at the first.
constexpr int kSearchingLibdeflateLevel = 6;
constexpr int kDeeperLibdeflateLevel = 7;
constexpr std::size_t kDepthSampleBytes = 32 * 1024;
constexpr std::size_t kDeeperPercent = 95;
// libdeflate's level behind ISA-L on indices and bits that are not flat.
// On 8000 x 8000 pictures, whole, against zlib's tuned search: 16-colour
// planes 3.3% smaller at 2.9 times the speed, 2-bit 1.8% smaller at 5.2
// times, dithered 1-bit as small at 2.8 times. Its level 2 is a fifth
// faster, but its samples lose to ISA-L's more often, which left a
// 16-colour picture of 1500 x 1500 1.2% over zlib's size. On flat
// screenshots its levels up to 6 are 16-19% larger, so they keep zlib.
constexpr int kPaletteLibdeflateLevel = 3;
constexpr std::size_t kFewRepeatsPercent = 90;
#endif

// Bytes of a band both engines try when choosing which takes it: a
// sixteenth, which costs photographs (where ISA-L stays) about a tenth.
constexpr std::size_t kSampleBytes = 16 * 1024;

// Filtered photographs, scans and plasma are mostly noise in the low bits:
// a match of a few bytes costs more than the literals it replaces, so
// every match search (zlib's filtered strategy too, libdeflate's less)
// comes out up to 10% larger than Huffman coding the bytes alone. That
// code's exact size costs a count of the bytes, so from level 2 up every
// band of filtered rows is weighed against it, and coded so (at about a
// gigabyte a second) where it is smaller. Behind ISA-L, a band where that
// code is within this much of ISA-L's (in percent) is taken as noise.
constexpr std::size_t kNoiseHuffmanPercent = 101;
// The same judged from a band's start alone, in thousandths: where it
// holds there, ISA-L is not run on the band at all.
constexpr std::size_t kNoiseSamplePerMille = 1001;

#if TARNPCX_HAVE_LIBDEFLATE
// A libdeflate compressor made when first used: at its deeper levels it
// holds megabytes, which the pictures that never need it (photographs,
// noise) then never take.
class LazyCompressor {
public:
    LazyCompressor() = default;
    LazyCompressor(const LazyCompressor&) = delete;
    LazyCompressor& operator=(const LazyCompressor&) = delete;
    ~LazyCompressor() {
        if (made_ != nullptr) libdeflate_free_compressor(made_);
    }
    void want(int level) { level_ = level; }
    bool wanted() const { return level_ != 0; }
    // Null when out of memory.
    libdeflate_compressor* get() {
        if (made_ == nullptr) made_ = libdeflate_alloc_compressor(level_);
        return made_;
    }

private:
    int level_ = 0;
    libdeflate_compressor* made_ = nullptr;
};
#endif

struct BandDeflater::Engine {
    int level = kDefaultLevel;
    bool smallImage = false;
    bool filtered = false;
    bool zlibReady = false;
    z_stream zlib{};
    ByteBuffer scratch;
#if TARNPCX_HAVE_ISAL
    bool isal = false;
    isal_zstream stream{};
    std::vector<uint8_t> levelBuffer;
    ByteBuffer sample;
#endif
#if TARNPCX_HAVE_LIBDEFLATE
    libdeflate_compressor* smallest = nullptr;
    LazyCompressor matcher;  // behind ISA-L, for filtered rows
    LazyCompressor deeper;
    LazyCompressor paletteMatcher;  // behind ISA-L, for indices and bits
    ByteBuffer depthSample;
    bool inflateReady = false;
    z_stream inflater{};
    ByteBuffer inflated;  // what the band's blocks inflate to, unused but for their count
#endif

    ~Engine() {
        if (zlibReady) deflateEnd(&zlib);
#if TARNPCX_HAVE_LIBDEFLATE
        if (smallest != nullptr) libdeflate_free_compressor(smallest);
        if (inflateReady) inflateEnd(&inflater);
#endif
    }

    bool isalFirst() const {
#if TARNPCX_HAVE_ISAL
        return isal;
#else
        return false;
#endif
    }

    // Runs a set-up zlib stream over the band.
    static bool runZlib(z_stream& z, const uint8_t* data, std::size_t size, bool last, ByteBuffer& out) {
        z.next_in = const_cast<Bytef*>(data);
        // Bands are far below 4 GiB; the writer keeps them so.
        z.avail_in = static_cast<uInt>(size);
        for (;;) {
            const std::size_t room = firstGuess(size);
            if (!out.reserveMore(room)) return false;
            z.next_out = out.data() + out.size();
            z.avail_out = static_cast<uInt>(room);
            const int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
            out.setSize(out.size() + room - z.avail_out);
            if (status == Z_STREAM_END || (!last && status == Z_OK && z.avail_out > 0)) break;
            if (status != Z_OK && status != Z_BUF_ERROR) return false;
        }
        return true;
    }

    // zlib at `level`; or, behind ISA-L, at level 6 (whose lazy matcher the
    // tuning is made for), tuned by `search` when it is given. Filtered rows
    // get the filtered strategy, which drops matches of under six bytes:
    // on noisy residues those cost more than their literals (zlib's default
    // strategy left a 24-bit plasma 12% larger).
    bool compressZlib(const uint8_t* data, std::size_t size, bool last, const ZlibSearch* search,
                      ByteBuffer& out) {
        if (!zlibReady) {
            const int base = isalFirst() ? 6 : level;
            const int strategy = filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY;
            if (deflateInit2(&zlib, base, Z_DEFLATED, -15, 9, strategy) != Z_OK) return false;
            zlibReady = true;
        } else if (deflateReset(&zlib) != Z_OK) {
            return false;
        }
        // A reset restores the level's own search, so tune every band.
        if (search != nullptr && deflateTune(&zlib, search->good, search->lazy, search->nice, search->chain) != Z_OK) {
            return false;
        }
        return runZlib(zlib, data, size, last, out);
    }

    // Replaces the band's result from `start` by the Huffman-coded band
    // when that is smaller; `huffmanBytes` gets that band's size.
    bool huffmanIfSmaller(const uint8_t* data, std::size_t size, bool last, std::size_t start, ByteBuffer& out,
                          std::size_t* huffmanBytes = nullptr) {
        const HuffmanBand band(countBytes(data, size));
        const std::size_t bytes = band.bytes(last);
        if (huffmanBytes != nullptr) *huffmanBytes = bytes;
        if (bytes >= out.size() - start) return true;
        out.setSize(start);
        if (!out.reserveMore(bytes + HuffmanBand::kSlack)) return false;
        out.setSize(start + band.write(data, size, last, out.data() + start));
        return true;
    }

#if TARNPCX_HAVE_LIBDEFLATE
    // The bytes of `data` as one stream; 0 when out of memory.
    std::size_t libdeflateSize(libdeflate_compressor* compressor, const uint8_t* data, std::size_t size) {
        if (compressor == nullptr) return 0;
        const std::size_t bound = libdeflate_deflate_compress_bound(compressor, size);
        depthSample.clear();
        if (!depthSample.reserveMore(bound)) return 0;
        return libdeflate_deflate_compress(compressor, data, size, depthSample.data(), bound);
    }

    // libdeflate writes whole streams only, whose last block is marked
    // final; a band that others follow gets that mark cleared and ends on
    // an empty stored block, as a sync flush ends. The last block's header
    // is found by inflating the band block by block.
    bool compressLibdeflate(libdeflate_compressor* compressor, const uint8_t* data, std::size_t size, bool last,
                            ByteBuffer& out) {
        if (compressor == nullptr) return false;
        const std::size_t start = out.size();
        const std::size_t bound = libdeflate_deflate_compress_bound(compressor, size) + 5;
        if (!out.reserveMore(bound)) return false;
        const std::size_t written = libdeflate_deflate_compress(compressor, data, size, out.data() + start, bound);
        if (written == 0) return false;
        out.setSize(start + written);
        if (last) return true;
        if (!inflateReady) {
            if (inflateInit2(&inflater, -15) != Z_OK) return false;
            inflateReady = true;
        } else if (inflateReset(&inflater) != Z_OK) {
            return false;
        }
        if (!inflated.reserveMore(size + 1)) return false;
        inflater.next_in = out.data() + start;
        inflater.avail_in = static_cast<uInt>(written);
        inflater.next_out = inflated.data();
        inflater.avail_out = static_cast<uInt>(size + 1);
        // In bits from the band's start: where the last block's header
        // starts, and where that block's end code ends.
        uint64_t lastHeader = 0;
        uint64_t end = 0;
        for (;;) {
            const int status = inflate(&inflater, Z_BLOCK);
            if (status == Z_STREAM_END) break;
            if (status != Z_OK) return false;
            // Stopped between blocks (128), after the last one or not (64);
            // the low six bits are the bits of input held unread.
            if ((inflater.data_type & 128) != 0) {
                const uint64_t at = static_cast<uint64_t>(inflater.total_in) * 8 -
                                    static_cast<uint64_t>(inflater.data_type & 63);
                ((inflater.data_type & 64) != 0 ? end : lastHeader) = at;
            } else if (inflater.avail_in == 0) {
                return false;
            }
        }
        if (inflater.total_out != size || end == 0) return false;
        uint8_t* band = out.data() + start;
        band[lastHeader / 8] = static_cast<uint8_t>(band[lastHeader / 8] & ~(1u << (lastHeader % 8)));
        // Three zero bits (a stored block, not the last), zeros to the byte
        // boundary, then its length 0 and the length's complement.
        const std::size_t used = static_cast<std::size_t>((end + 3 + 7) / 8);
        if (end % 8 != 0) band[end / 8] = static_cast<uint8_t>(band[end / 8] & ((1u << (end % 8)) - 1));
        for (std::size_t i = static_cast<std::size_t>((end + 7) / 8); i < used; ++i) band[i] = 0;
        out.setSize(start + used);
        static const uint8_t kEmptyStoredLength[4] = {0x00, 0x00, 0xFF, 0xFF};
        return out.append(kEmptyStoredLength, sizeof kEmptyStoredLength);
    }
#endif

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
            const int status = isal_deflate(&stream);
            settleVectorsAfterIsal();
            if (status != COMP_OK) return false;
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

    const ZlibSearch* search() const { return filtered ? &kTunedFilteredSearch : &kTunedSearch; }

    // ISA-L's match search is shallow: it is many times faster than zlib's
    // and as small on photographs, where few repeats exist, but up to a
    // third larger where repeats make most of the size. Which case a band
    // is shows in ISA-L's own result, or in a sample both engines compress.
    bool searchWouldWin(const uint8_t* data, std::size_t size, std::size_t isalSize, bool& wins) {
        wins = true;
        if (isalSize < size / 8) return true;
        const std::size_t part = size / 16 > kSampleBytes ? size / 16 : kSampleBytes;
        if (size <= 2 * part) return true;  // small enough to try whole
        sample.clear();
        scratch.clear();
        if (!compressIsal(data, part, false, sample) || !compressSearching(data, part, false, false, scratch)) {
            return false;
        }
        wins = scratch.size() * 100 < sample.size() * 97;
        return true;
    }

    // The deeper search that takes the bands ISA-L does badly on. For
    // filtered rows (gradients and renders, whose repeats lie far apart)
    // libdeflate where the tool has it: smaller than zlib's whole level-6
    // chain, in a third (renders) to four fifths (gradients) of the time.
    // For indices and bits libdeflate too, but for `flat` bands (ISA-L made
    // them under an eighth of their size: screenshots, flat areas), where
    // zlib's lazy search with its 258-byte nice length is worth its time.
    bool compressSearching(const uint8_t* data, std::size_t size, bool last, [[maybe_unused]] bool flat,
                           ByteBuffer& out) {
#if TARNPCX_HAVE_LIBDEFLATE
        if (paletteMatcher.wanted() && !flat) return compressLibdeflate(paletteMatcher.get(), data, size, last, out);
        if (matcher.wanted()) {
            libdeflate_compressor* chosen = matcher.get();
            if (size > 2 * kDepthSampleBytes) {
                const std::size_t shallow = libdeflateSize(chosen, data, kDepthSampleBytes);
                const std::size_t deep = libdeflateSize(deeper.get(), data, kDepthSampleBytes);
                if (shallow == 0 || deep == 0) return false;
                if (deep * 100 < shallow * kDeeperPercent) chosen = deeper.get();
            }
            return compressLibdeflate(chosen, data, size, last, out);
        }
#endif
        return compressZlib(data, size, last, smallImage ? nullptr : search(), out);
    }

#if TARNPCX_HAVE_LIBDEFLATE
    // Indices and bits whose start is not flat: the sample that chooses
    // between ISA-L and libdeflate is made first, and only the engine it
    // chose compresses the band (ISA-L compressed every band whole before,
    // a sixth of a 16-colour picture's time). `done` is false for a band
    // too small to sample or whose start is flat, which goes the common way.
    bool compressPaletteBySample(const uint8_t* data, std::size_t size, bool last, ByteBuffer& out, bool& done) {
        done = false;
        const std::size_t part = size / 16 > kSampleBytes ? size / 16 : kSampleBytes;
        if (size <= 2 * part) return true;
        sample.clear();
        if (!compressIsal(data, part, false, sample)) return false;
        if (sample.size() < part / 8) return true;
        done = true;
        // A start that ISA-L leaves at nine tenths of its size or more holds
        // few repeats for a deeper search to find (photographs): none of
        // those seen came out 3% smaller there, and trying took a quarter
        // of ISA-L's time.
        if (sample.size() * 100 >= part * kFewRepeatsPercent) return compressIsal(data, size, last, out);
        scratch.clear();
        if (!compressLibdeflate(paletteMatcher.get(), data, part, false, scratch)) return false;
        if (scratch.size() * 100 < sample.size() * 97) {
            return compressLibdeflate(paletteMatcher.get(), data, size, last, out);
        }
        return compressIsal(data, size, last, out);
    }
#endif

    // Whether the band is noise, judged from its start: Huffman coding
    // alone within a thousandth of ISA-L's size there, or smaller, and the
    // whole band no more than a percent denser under that code than its
    // start (a band that turns flat, as a damaged file's recovered rows
    // do, is not). Such bands (photos, scans, plasma) were Huffman coded
    // after ISA-L had compressed them whole, which took a quarter of a
    // 24-bit photo's time; of the bands seen, none's whole result differed
    // by over a thousandth from what the sample said. `huffman` gets the
    // band's code when it is noise.
    bool bandIsNoise(const uint8_t* data, std::size_t size, bool last, std::optional<HuffmanBand>& huffman) {
        const std::size_t part = size / 16 > kSampleBytes ? size / 16 : kSampleBytes;
        if (size <= 2 * part) return true;
        sample.clear();
        if (!compressIsal(data, part, false, sample)) return false;
        const std::size_t start = HuffmanBand(countBytes(data, part)).bytes(false);
        if (start * 1000 > sample.size() * kNoiseSamplePerMille) return true;
        huffman.emplace(countBytes(data, size));
        // Sizes per byte compared across multiplication: a band is at most
        // 1 GiB and its code a few bits a byte, so nothing overflows.
        if (static_cast<uint64_t>(huffman->bytes(last)) * part * 100 <
            static_cast<uint64_t>(start) * size * 99) {
            huffman.reset();
        }
        return true;
    }

    bool compressHybrid(const uint8_t* data, std::size_t size, bool last, ByteBuffer& out) {
        const std::size_t start = out.size();
        if (filtered && level >= 2 && !smallImage) {
            std::optional<HuffmanBand> huffman;
            if (!bandIsNoise(data, size, last, huffman)) return false;
            if (huffman.has_value()) {
                if (!out.reserveMore(huffman->bytes(last) + HuffmanBand::kSlack)) return false;
                out.setSize(start + huffman->write(data, size, last, out.data() + start));
                return true;
            }
        }
#if TARNPCX_HAVE_LIBDEFLATE
        if (paletteMatcher.wanted() && level >= 2) {
            bool done = false;
            if (!compressPaletteBySample(data, size, last, out, done)) return false;
            if (done) return true;
        }
#endif
        if (!compressIsal(data, size, last, out)) return false;
        if (level < 2) return true;
        // Where Huffman coding alone comes near ISA-L's matches or beats
        // them, the band is noise that no deeper search shrinks by enough
        // to pay for its time.
        if (filtered) {
            const std::size_t have = out.size() - start;
            std::size_t huffman = 0;
            if (!huffmanIfSmaller(data, size, last, start, out, &huffman)) return false;
            if (huffman * 100 <= have * kNoiseHuffmanPercent) return true;
        }
        if (!smallImage) {
            bool wins = false;
            if (!searchWouldWin(data, size, out.size() - start, wins)) return false;
            if (!wins) return true;
        }
        scratch.clear();
        if (!compressSearching(data, size, last, out.size() - start < size / 8, scratch)) return false;
        if (scratch.size() < out.size() - start) {
            out.setSize(start);
            if (!out.append(scratch.data(), scratch.size())) return false;
        }
        return true;
    }
#endif
};

BandDeflater::BandDeflater(int level, std::size_t imageBytes, RowFilter filter)
    : engine_(new (std::nothrow) Engine) {
    if (engine_ == nullptr) return;
    engine_->smallImage = imageBytes <= kSmallImageBytes;
    engine_->filtered = filter != RowFilter::None;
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
            return;
        }
    }
#endif
#if TARNPCX_HAVE_LIBDEFLATE
    // The smallest level is libdeflate's smallest, near-optimal parsing: up
    // to 17% smaller than zlib's level 9 on filtered rows (on gradients),
    // 1.5% on photographs.
    if (engine_->level == kMaxLevel) {
        engine_->smallest = libdeflate_alloc_compressor(12);
        if (engine_->smallest == nullptr) engine_.reset();
    }
    if (engine_ != nullptr && engine_->isalFirst() && engine_->filtered && !engine_->smallImage) {
        engine_->matcher.want(kSearchingLibdeflateLevel);
        engine_->deeper.want(kDeeperLibdeflateLevel);
    }
    if (engine_ != nullptr && engine_->isalFirst() && !engine_->filtered && !engine_->smallImage) {
        engine_->paletteMatcher.want(kPaletteLibdeflateLevel);
    }
#endif
}

BandDeflater::~BandDeflater() = default;

bool BandDeflater::compress(const uint8_t* data, std::size_t size, bool last, ByteBuffer& out) {
    if (engine_ == nullptr) return false;
#if TARNPCX_HAVE_ISAL
    if (engine_->isal && size >= kSmallestIsalBand) return engine_->compressHybrid(data, size, last, out);
#endif
    const std::size_t start = out.size();
#if TARNPCX_HAVE_LIBDEFLATE
    if (engine_->smallest != nullptr) {
        if (!engine_->compressLibdeflate(engine_->smallest, data, size, last, out)) return false;
    } else
#endif
    if (!engine_->compressZlib(data, size, last, nullptr, out)) {
        return false;
    }
    if (!engine_->filtered || engine_->level < 2) return true;
    return engine_->huffmanIfSmaller(data, size, last, start, out);
}

const char* BandDeflater::fastEngine() {
#if TARNPCX_HAVE_ISAL
    return "ISA-L";
#else
    return "zlib";
#endif
}

const char* BandDeflater::smallestEngine() {
#if TARNPCX_HAVE_LIBDEFLATE
    return "libdeflate";
#else
    return "zlib";
#endif
}

// zlib's checksums answer their initial value for a null buffer, so an
// empty piece must not reach them.
uint32_t adler32Of(uint32_t adler, const uint8_t* data, std::size_t size) {
    if (size == 0) return adler;
#if TARNPCX_HAVE_ISAL
    const uint32_t sum = isal_adler32(adler, data, size);
    settleVectorsAfterIsal();
    return sum;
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
    const uint32_t sum = crc32_gzip_refl(crc, data, size);
    settleVectorsAfterIsal();
    return sum;
#else
    return static_cast<uint32_t>(crc32_z(crc, data, size));
#endif
}

}  // namespace tarnpcx
