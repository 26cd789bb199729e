// PNG and netpbm pictures read row by row through libspng and libnetpbm.

#include "input/PictureReader.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

#if TARNPCX_HAVE_PICTURES
#include <spng.h>
#include <zlib.h>
extern "C" {
#include <netpbm/pam.h>
}
#endif

#include "input/InputFile.h"
#include "platform/Files.h"

namespace tarnpcx {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

#if TARNPCX_HAVE_PICTURES

// Deflate makes at most 1032 bytes of each byte it is given (a run of
// 258-byte copies, each in under two bits): what a file's data can fill.
constexpr uint64_t kMostInflatedPerByte = 1032;

// A 16-bit sample as libspng gives it: in the machine's byte order.
inline uint32_t sample16(const uint8_t* at) {
    uint16_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
// 16 bits to 8, rounded to the nearest.
inline uint8_t reduce16(uint32_t v) { return static_cast<uint8_t>((v * 255 + 32767) / 65535); }
inline uint8_t reduce16(const uint8_t* at) { return reduce16(sample16(at)); }
// netpbm's 16-bit samples are big-endian.
inline uint32_t bigEndian16(const uint8_t* at) { return (static_cast<uint32_t>(at[0]) << 8) | at[1]; }

// Pixels of `Depth` bits packed from the high bits down, as one byte each
// times `scale`; with `keyed`, each followed by its alpha against `key`.
template <int Depth>
void unpackBits(const uint8_t* in, std::size_t width, unsigned scale, bool keyed, uint32_t key, uint8_t* out) {
    constexpr std::size_t kPerByte = 8 / Depth;
    constexpr unsigned kMask = (1u << Depth) - 1;
    const std::size_t step = keyed ? 2 : 1;
    for (std::size_t x = 0; x < width; ++x) {
        const unsigned v = (in[x / kPerByte] >> (8 - Depth * (1 + x % kPerByte))) & kMask;
        out[step * x] = static_cast<uint8_t>(v * scale);
        if (keyed) out[2 * x + 1] = v == key ? 0 : 255;
    }
}

// Every byte of pixels of `Depth` bits as the one byte a pixel they unpack
// to, times `scale`: a whole byte of pixels at once.
class UnpackTable {
public:
    UnpackTable() = default;
    UnpackTable(int depth, unsigned scale) : depth_(depth) {
        const int perByte = 8 / depth;
        const unsigned mask = (1u << depth) - 1;
        for (int b = 0; b < 256; ++b) {
            for (int i = 0; i < perByte; ++i) {
                of_[b][i] = static_cast<uint8_t>(((static_cast<unsigned>(b) >> (8 - depth * (1 + i))) & mask) * scale);
            }
        }
    }
    bool ready() const { return depth_ != 0; }
    void unpack(const uint8_t* in, std::size_t width, uint8_t* out) const {
        const auto perByte = static_cast<std::size_t>(8 / depth_);
        const std::size_t whole = width / perByte;
        for (std::size_t i = 0; i < whole; ++i) std::memcpy(out + perByte * i, of_[in[i]], perByte);
        const std::size_t rest = width - perByte * whole;
        if (rest > 0) std::memcpy(out + perByte * whole, of_[in[whole]], rest);
    }

private:
    int depth_ = 0;
    uint8_t of_[256][8] = {};
};

// Reads an input from its start, in pieces, as both libraries take it.
class SequentialInput {
public:
    explicit SequentialInput(const InputFile& input) : input_(input) {}

    // Exactly `count` bytes, or false at the end or on an error.
    bool read(uint8_t* out, std::size_t count) {
        while (count > 0) {
            if (at_ == end_) {
                if (!fill()) return false;
            }
            const std::size_t take = std::min(count, end_ - at_);
            std::memcpy(out, buffer_.data() + at_, take);
            at_ += take;
            out += take;
            count -= take;
        }
        return true;
    }
    // As many as there are, up to `count`.
    std::size_t readSome(uint8_t* out, std::size_t count) {
        if (at_ == end_ && !fill()) return 0;
        const std::size_t take = std::min(count, end_ - at_);
        std::memcpy(out, buffer_.data() + at_, take);
        at_ += take;
        return take;
    }
    void seek(int64_t position) {
        position_ = position;
        at_ = end_ = 0;
    }
    // Where the next byte comes from.
    int64_t position() const { return position_ - static_cast<int64_t>(end_ - at_); }
    const std::string& error() const { return error_; }

private:
    bool fill() {
        buffer_.resize(kPiece);
        end_ = input_.readAt(position_, buffer_.data(), kPiece, &error_);
        at_ = 0;
        position_ += static_cast<int64_t>(end_);
        return end_ > 0;
    }

    static constexpr std::size_t kPiece = 1 << 16;
    const InputFile& input_;
    std::vector<uint8_t> buffer_;
    std::size_t at_ = 0, end_ = 0;
    int64_t position_ = 0;
    std::string error_;
};

// ---- PNG

class PngPictureReader final : public PictureReader {
public:
    explicit PngPictureReader(const InputFile& input) : input_(input) {}
    ~PngPictureReader() override { close(); }

    bool begin() {
        if (!start()) return false;
        spng_ihdr ihdr{};
        if (!check(spng_get_ihdr(ctx_, &ihdr))) return false;
        facts_.format = "PNG";
        facts_.width = ihdr.width;
        facts_.height = ihdr.height;
        facts_.bitDepth = ihdr.bit_depth;
        facts_.interlaced = ihdr.interlace_method != 0;
        colorType_ = ihdr.color_type;
        spng_trns trns{};
        const int trnsStatus = spng_get_trns(ctx_, &trns);
        // A chunk found damaged on the way ends libspng's reading: said here,
        // or the next call would only say its state is lost.
        if (trnsStatus != SPNG_ECHUNKAVAIL && !check(trnsStatus)) return false;
        const bool hasTrns = trnsStatus == 0;
        switch (ihdr.color_type) {
            case SPNG_COLOR_TYPE_INDEXED: {
                facts_.samples = PictureSamples::Indexed;
                spng_plte plte{};
                if (!check(spng_get_plte(ctx_, &plte))) return false;
                facts_.palette.resize(4 * static_cast<std::size_t>(plte.n_entries));
                for (uint32_t i = 0; i < plte.n_entries; ++i) {
                    facts_.palette[4 * i] = plte.entries[i].red;
                    facts_.palette[4 * i + 1] = plte.entries[i].green;
                    facts_.palette[4 * i + 2] = plte.entries[i].blue;
                    facts_.palette[4 * i + 3] = hasTrns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
                }
                break;
            }
            case SPNG_COLOR_TYPE_GRAYSCALE:
                facts_.samples = hasTrns ? PictureSamples::GreyAlpha : PictureSamples::Grey;
                key_[0] = trns.gray;
                keyed_ = hasTrns;
                break;
            case SPNG_COLOR_TYPE_TRUECOLOR:
                facts_.samples = hasTrns ? PictureSamples::RgbAlpha : PictureSamples::Rgb;
                key_[0] = trns.red;
                key_[1] = trns.green;
                key_[2] = trns.blue;
                keyed_ = hasTrns;
                break;
            case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: facts_.samples = PictureSamples::GreyAlpha; break;
            default: facts_.samples = PictureSamples::RgbAlpha; break;
        }
        const bool packed = facts_.bitDepth < 8 && (colorType_ == SPNG_COLOR_TYPE_INDEXED || colorType_ == SPNG_COLOR_TYPE_GRAYSCALE);
        if (packed && !keyed_) {
            unpacked_ = UnpackTable(facts_.bitDepth,
                                    colorType_ == SPNG_COLOR_TYPE_GRAYSCALE ? 255u / ((1u << facts_.bitDepth) - 1) : 1u);
        }
        spng_phys phys{};
        const int physStatus = spng_get_phys(ctx_, &phys);
        if (physStatus != SPNG_ECHUNKAVAIL && !check(physStatus)) return false;
        if (physStatus == 0 && phys.unit_specifier == 1) {
            facts_.hDpi = static_cast<int32_t>(std::min<uint64_t>((phys.ppu_x * 254ull + 5000) / 10000, 65535));
            facts_.vDpi = static_cast<int32_t>(std::min<uint64_t>((phys.ppu_y * 254ull + 5000) / 10000, 65535));
        }
        // The rows' buffers wait for the first row: a caller refuses a
        // picture too large for it before they cost anything.
        return true;
    }

    bool readRow(uint8_t* out) override {
        if (row_ >= facts_.height) {
            error_ = "no more rows";
            return false;
        }
        if (!rowsStarted_ && !(rowsStarted_ = startRows())) {
            return false;
        }
        const uint8_t* native = nullptr;
        if (whole_.empty()) {
            const int status = spng_decode_row(ctx_, nativeRow_.data(), nativeRow_.size());
            if (status != 0 && !(status == SPNG_EOI && row_ + 1 == facts_.height)) {
                return check(status);
            }
            native = nativeRow_.data();
        } else {
            native = whole_.data() + static_cast<std::size_t>(row_) * nativeRow_.size();
        }
        ++row_;
        expand(native, out);
        // The chunks after the rows, IDAT's checksum among them, are read
        // only when asked for.
        return row_ < facts_.height || !whole_.empty() || check(spng_decode_chunks(ctx_));
    }

    bool rewind() override {
        close();
        row_ = 0;
        rowsStarted_ = false;
        return start();
    }

private:
    static int readStream(spng_ctx*, void* user, void* destination, std::size_t length) {
        auto* self = static_cast<PngPictureReader*>(user);
        if (self->in_.read(static_cast<uint8_t*>(destination), length)) return 0;
        return self->in_.error().empty() ? SPNG_IO_EOF : SPNG_IO_ERROR;
    }

    bool start() {
        in_.seek(0);
        ctx_ = spng_ctx_new(0);
        if (ctx_ == nullptr) {
            error_ = "out of memory";
            return false;
        }
        // Chunks beyond these sizes are not pictures anyone makes; they would
        // only cost memory.
        spng_set_chunk_limits(ctx_, 64u << 20, 64u << 20);
        return check(spng_set_png_stream(ctx_, readStream, this));
    }

    bool startRows() {
        std::size_t bytes = 0;
        if (!check(spng_decoded_image_size(ctx_, SPNG_FMT_PNG, &bytes))) return false;
        nativeRow_.resize(bytes / facts_.height);
        if (!facts_.interlaced) {
            return check(spng_decode_image(ctx_, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE));
        }
        // Interlaced rows arrive pass by pass: the whole picture is needed,
        // which the file's data must be able to fill.
        const std::string size = std::to_string(facts_.width) + " x " + std::to_string(facts_.height);
        const uint64_t fillable = kMostInflatedPerByte * static_cast<uint64_t>(input_.size());
        if (bytes > fillable) {
            error_ = "damaged PNG: " + std::to_string(input_.size()) + " bytes cannot hold an interlaced " + size +
                     " picture";
            return false;
        }
        if (bytes > kLargestInterlacedBytes) {
            error_ = "interlaced PNG too large: " + size + " is decoded whole, " +
                     std::to_string(bytes >> 20) + " MiB; the tool decodes at most " +
                     std::to_string(kLargestInterlacedBytes >> 20) + " MiB at once";
            return false;
        }
        try {
            whole_.resize(bytes);
        } catch (const std::bad_alloc&) {
            error_ = "out of memory: an interlaced " + size + " picture is decoded whole, " +
                     std::to_string(bytes >> 20) + " MiB";
            return false;
        }
        return check(spng_decode_image(ctx_, whole_.data(), whole_.size(), SPNG_FMT_PNG, 0)) &&
               check(spng_decode_chunks(ctx_));
    }

    void close() {
        if (ctx_ != nullptr) spng_ctx_free(ctx_);
        ctx_ = nullptr;
    }

    bool check(int status) {
        if (status == 0) return true;
        if (error_.empty()) {
            if (status == SPNG_IO_ERROR) {
                error_ = "cannot read: " + in_.error();
            } else if (status == SPNG_IO_EOF) {
                error_ = "damaged PNG: the file ends early";
            } else if (status == SPNG_ECHUNK_CRC) {
                const std::string chunk = chunkWithWrongChecksum();
                error_ = "damaged PNG: " + (chunk.empty() ? "a chunk's" : "its " + chunk + " chunk's") +
                         " checksum (CRC) is wrong";
            } else {
                error_ = std::string("damaged PNG: ") + spng_strerror(status);
            }
        }
        return false;
    }

    // libspng checks every critical chunk's CRC (its default action), but
    // says not whose failed: the chunks are walked to name it. Empty when
    // none is found wrong, or the bytes cannot be read again.
    std::string chunkWithWrongChecksum() const {
        const auto big32 = [](const uint8_t* b) {
            return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                   static_cast<uint32_t>(b[2]) << 8 | b[3];
        };
        std::vector<uint8_t> piece(1 << 16);
        int64_t at = sizeof kPngSignature;
        uint8_t head[8];
        while (input_.readAt(at, head, sizeof head) == sizeof head) {
            uLong crc = crc32(0, head + 4, 4);
            int64_t next = at + 8;
            for (uint32_t left = big32(head); left > 0;) {
                const std::size_t got = input_.readAt(next, piece.data(), std::min<std::size_t>(left, piece.size()));
                if (got == 0) return "";
                crc = crc32(crc, piece.data(), static_cast<uInt>(got));
                next += static_cast<int64_t>(got);
                left -= static_cast<uint32_t>(got);
            }
            uint8_t stored[4];
            const std::string type(reinterpret_cast<const char*>(head + 4), 4);
            if (input_.readAt(next, stored, sizeof stored) != sizeof stored) return "";
            if (big32(stored) != crc) return type;
            if (type == "IEND") return "";
            at = next + 4;
        }
        return "";
    }

    // The native row (any depth; 16 bits in the machine's order) as 8-bit samples.
    void expand(const uint8_t* in, uint8_t* out) const {
        const std::size_t width = facts_.width;
        const int depth = facts_.bitDepth;
        switch (colorType_) {
            case SPNG_COLOR_TYPE_INDEXED:
            case SPNG_COLOR_TYPE_GRAYSCALE: {
                const bool grey = colorType_ == SPNG_COLOR_TYPE_GRAYSCALE;
                const std::size_t step = grey && keyed_ ? 2 : 1;
                if (depth == 16) {
                    for (std::size_t x = 0; x < width; ++x) {
                        out[step * x] = reduce16(in + 2 * x);
                        if (step == 2) out[2 * x + 1] = sample16(in + 2 * x) == key_[0] ? 0 : 255;
                    }
                    return;
                }
                if (depth == 8) {
                    if (step == 1) {
                        std::memcpy(out, in, width);
                        return;
                    }
                    for (std::size_t x = 0; x < width; ++x) {
                        out[2 * x] = in[x];
                        out[2 * x + 1] = in[x] == key_[0] ? 0 : 255;
                    }
                    return;
                }
                if (unpacked_.ready()) {
                    unpacked_.unpack(in, width, out);
                    return;
                }
                const unsigned scale = grey ? 255u / ((1u << depth) - 1) : 1u;
                const bool keyed = step == 2;
                if (depth == 1) unpackBits<1>(in, width, scale, keyed, key_[0], out);
                if (depth == 2) unpackBits<2>(in, width, scale, keyed, key_[0], out);
                if (depth == 4) unpackBits<4>(in, width, scale, keyed, key_[0], out);
                return;
            }
            case SPNG_COLOR_TYPE_TRUECOLOR:
                if (!keyed_) {
                    if (depth == 8) {
                        std::memcpy(out, in, 3 * width);
                    } else {
                        for (std::size_t i = 0; i < 3 * width; ++i) out[i] = reduce16(in + 2 * i);
                    }
                    return;
                }
                for (std::size_t x = 0; x < width; ++x) {
                    bool transparent = true;
                    for (std::size_t c = 0; c < 3; ++c) {
                        const std::size_t i = 3 * x + c;
                        const uint32_t v = depth == 16 ? sample16(in + 2 * i) : in[i];
                        out[4 * x + c] = depth == 16 ? reduce16(in + 2 * i) : in[i];
                        transparent = transparent && v == key_[c];
                    }
                    out[4 * x + 3] = transparent ? 0 : 255;
                }
                return;
            default: {
                const std::size_t samples = width * static_cast<std::size_t>(samplesPerPixel(facts_.samples));
                if (depth == 8) {
                    std::memcpy(out, in, samples);
                } else {
                    for (std::size_t i = 0; i < samples; ++i) out[i] = reduce16(in + 2 * i);
                }
                return;
            }
        }
    }

    const InputFile& input_;
    SequentialInput in_{input_};
    spng_ctx* ctx_ = nullptr;
    int colorType_ = 0;
    bool keyed_ = false;  // tRNS names one grey or colour as transparent
    uint32_t key_[3] = {0, 0, 0};
    uint32_t row_ = 0;
    bool rowsStarted_ = false;
    std::vector<uint8_t> nativeRow_;
    std::vector<uint8_t> whole_;  // an interlaced picture, decoded at once
    UnpackTable unpacked_;        // pixels of 1, 2 or 4 bits without a key
};

// ---- netpbm

// libnetpbm reports errors by a jump to one process-wide place, and its
// message goes to one process-wide function: every call into it holds
// this lock.
std::mutex& netpbmLock() {
    static std::mutex lock;
    return lock;
}
std::string& netpbmMessage() {
    static std::string message;
    return message;
}
void keepNetpbmMessage(const char* message) { netpbmMessage() = message != nullptr ? message : "error"; }
void dropNetpbmMessage(const char*) {}

// Calls `call` under the lock; false, with the library's words, when it
// reported an error. Nothing with a destructor lives between the jump's
// start and its landing.
template <typename Call>
bool guardedNetpbm(Call&& call, std::string& error) {
    std::lock_guard<std::mutex> hold(netpbmLock());
    static std::once_flag once;
    std::call_once(once, [] {
        pm_init("tarnpcx", 0);
        pm_setusererrormsgfn(keepNetpbmMessage);
        pm_setusermessagefn(dropNetpbmMessage);
    });
    jmp_buf landing;
    jmp_buf* saved = nullptr;
    pm_setjmpbufsave(&landing, &saved);
    if (setjmp(landing) != 0) {
        pm_setjmpbuf(saved);
        error = "damaged " + netpbmMessage();
        return false;
    }
    call();
    pm_setjmpbuf(saved);
    return true;
}

// The fields of struct pam the tool asks for, up to tuple_type: what
// PAM_STRUCT_SIZE(tuple_type) says, without its arithmetic on a null pointer.
constexpr int kPamFields = static_cast<int>(offsetof(struct pam, tuple_type) + sizeof(pam::tuple_type));

std::size_t readInput(void* source, uint8_t* out, std::size_t count) {
    return static_cast<SequentialInput*>(source)->readSome(out, count);
}

class NetpbmPictureReader final : public PictureReader {
public:
    explicit NetpbmPictureReader(const InputFile& input) : in_(input) {}
    ~NetpbmPictureReader() override {
        if (tuples_ != nullptr) pnm_freepamrow(tuples_);
        if (file_ != nullptr) std::fclose(file_);
    }

    bool begin() {
        file_ = platform::streamOfBytes(&in_, readInput);
        if (file_ == nullptr) {
            error_ = "out of memory";
            return false;
        }
        std::string error;
        struct pam* pam = &pam_;
        FILE* file = file_;
        if (!guardedNetpbm([pam, file] { pnm_readpaminit(file, pam, kPamFields); }, error)) {
            error_ = pamError(error);
            return false;
        }
        const int format = PAM_FORMAT_TYPE(pam_.format);
        facts_.format = format == PBM_TYPE ? "PBM" : format == PGM_TYPE ? "PGM" : format == PPM_TYPE ? "PPM" : "PAM";
        facts_.width = static_cast<uint32_t>(pam_.width);
        facts_.height = static_cast<uint32_t>(pam_.height);
        facts_.bitDepth = 1;
        while (facts_.bitDepth < 16 && (1ul << facts_.bitDepth) - 1 < pam_.maxval) ++facts_.bitDepth;
        if (!takeTupleType()) return false;
        raw_ = pam_.format == RPBM_FORMAT || pam_.format == RPGM_FORMAT || pam_.format == RPPM_FORMAT ||
               pam_.format == PAM_FORMAT;
        rasterStart_ = static_cast<int64_t>(std::ftell(file_));
        if (raw_) {
            const std::size_t samples = static_cast<std::size_t>(pam_.width) * static_cast<std::size_t>(pam_.depth);
            rawRowBytes_ = pam_.format == RPBM_FORMAT ? (static_cast<std::size_t>(pam_.width) + 7) / 8
                                                      : samples * (pam_.maxval > 255 ? 2 : 1);
            std::fclose(file_);
            file_ = nullptr;
            in_.seek(rasterStart_);
        }
        // The row's buffer waits for the first row: a caller refuses a
        // picture too large for it first (a 20-byte header can claim a row
        // of a gigabyte).
        return true;
    }

    bool readRow(uint8_t* out) override {
        if (row_ >= facts_.height) {
            error_ = "no more rows";
            return false;
        }
        const std::size_t samples = static_cast<std::size_t>(pam_.width) * static_cast<std::size_t>(pam_.depth);
        const unsigned long maxval = pam_.maxval;
        // Planes beyond those the tuple type names are read and left out.
        const std::size_t used = static_cast<std::size_t>(samplesPerPixel(facts_.samples));
        uint8_t* const target = out;
        if (used < static_cast<std::size_t>(pam_.depth)) {
            wideRow_.resize(samples);
            out = wideRow_.data();
        }
        if (!raw_) {
            struct pam* pam = &pam_;
            std::string error;
            tuple** row = &tuples_;
            if (tuples_ == nullptr && !guardedNetpbm([pam, row] { *row = pnm_allocpamrow(pam); }, error)) {
                error_ = pamError(error);
                return false;
            }
            tuple* tuples = tuples_;
            if (!guardedNetpbm([pam, tuples] { pnm_readpamrow(pam, tuples); }, error)) {
                error_ = pamError(error);
                return false;
            }
            for (std::size_t x = 0, i = 0; x < static_cast<std::size_t>(pam_.width); ++x) {
                for (std::size_t c = 0; c < static_cast<std::size_t>(pam_.depth); ++c, ++i) {
                    out[i] = scaled(tuples_[x][c], maxval);
                }
            }
        } else if (!readRawRow()) {
            error_ = in_.error().empty() ? "damaged " + std::string(facts_.format) + ": the data ends after " +
                                               std::to_string(row_) + " of " + std::to_string(facts_.height) + " rows"
                                         : "cannot read: " + in_.error();
            return false;
        } else if (pam_.format == RPBM_FORMAT) {
            for (std::size_t x = 0; x < samples; ++x) {
                out[x] = (rawRow_[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;  // 1 is black
            }
        } else if (maxval == 255) {
            std::memcpy(out, rawRow_.data(), samples);
        } else {
            const bool wide = maxval > 255;
            for (std::size_t i = 0; i < samples; ++i) {
                const unsigned long v = wide ? bigEndian16(rawRow_.data() + 2 * i) : rawRow_[i];
                if (v > maxval) {
                    error_ = "damaged " + std::string(facts_.format) + ": a sample of row " + std::to_string(row_) +
                             " is " + std::to_string(v) + ", above its maxval " + std::to_string(maxval);
                    return false;
                }
                out[i] = scaled(v, maxval);
            }
        }
        if (out != target) {
            const auto depth = static_cast<std::size_t>(pam_.depth);
            for (std::size_t x = 0; x < static_cast<std::size_t>(pam_.width); ++x) {
                std::memcpy(target + used * x, out + depth * x, used);
            }
        }
        ++row_;
        return true;
    }

    bool rewind() override {
        row_ = 0;
        if (raw_) {
            in_.seek(rasterStart_);
            return true;
        }
        // A plain file's rows are text: read it again from its header.
        pnm_freepamrow(tuples_);
        tuples_ = nullptr;
        std::fclose(file_);
        file_ = nullptr;
        in_.seek(0);
        return begin();
    }

private:
    bool readRawRow() {
        rawRow_.resize(rawRowBytes_);  // made at the first row, as the caller has checked the size by then
        return in_.read(rawRow_.data(), rawRow_.size());
    }

    // The samples the tuple type names, as pamtopnm takes them: the
    // others (CMYK, or none given) are refused, not guessed from the depth.
    bool takeTupleType() {
        struct Known {
            const char* name;
            PictureSamples samples;
        };
        static constexpr Known kKnown[] = {
            {"BLACKANDWHITE", PictureSamples::Grey},           {"GRAYSCALE", PictureSamples::Grey},
            {"RGB", PictureSamples::Rgb},                      {"BLACKANDWHITE_ALPHA", PictureSamples::GreyAlpha},
            {"GRAYSCALE_ALPHA", PictureSamples::GreyAlpha},    {"RGB_ALPHA", PictureSamples::RgbAlpha},
        };
        const std::string type = pam_.tuple_type;
        for (const Known& known : kKnown) {
            if (type != known.name) continue;
            facts_.samples = known.samples;
            if (static_cast<int>(pam_.depth) >= samplesPerPixel(known.samples)) return true;
            error_ = "damaged PAM: tuple type " + type + " needs " + std::to_string(samplesPerPixel(known.samples)) +
                     " samples a pixel, and its depth is " + std::to_string(pam_.depth);
            return false;
        }
        error_ = "unsupported PAM: " + (type.empty() ? std::string("no tuple type") : "tuple type " + type) + " (" +
                 std::to_string(pam_.depth) + " samples a pixel); tarnpcx takes BLACKANDWHITE, GRAYSCALE and RGB, " +
                 "each also with _ALPHA";
        return false;
    }

    static uint8_t scaled(unsigned long v, unsigned long maxval) {
        return static_cast<uint8_t>(maxval == 255 ? v : (std::min(v, maxval) * 255 + maxval / 2) / maxval);
    }
    std::string pamError(const std::string& error) const {
        return error.rfind("damaged ", 0) == 0 ? "damaged netpbm file: " + error.substr(8) : error;
    }

    SequentialInput in_;
    FILE* file_ = nullptr;
    struct pam pam_ {};
    tuple* tuples_ = nullptr;
    bool raw_ = false;
    int64_t rasterStart_ = 0;
    uint32_t row_ = 0;
    std::size_t rawRowBytes_ = 0;
    std::vector<uint8_t> rawRow_;
    std::vector<uint8_t> wideRow_;  // a row of more planes than the tuple type uses
};

#endif  // TARNPCX_HAVE_PICTURES

}  // namespace

#if TARNPCX_HAVE_PICTURES
// libnetpbm's error jump skips its own frees: a damaged netpbm header costs
// it a few bytes, which a leak-checking build would report as the tool's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libnetpbm.so\n"; }
#endif

PictureFormat pictureFormatOf(const uint8_t* head, std::size_t count) {
    if (count >= sizeof kPngSignature && std::memcmp(head, kPngSignature, sizeof kPngSignature) == 0) {
        return PictureFormat::Png;
    }
    if (count >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7') {
        return PictureFormat::Netpbm;
    }
    return PictureFormat::None;
}

int samplesPerPixel(PictureSamples samples) {
    switch (samples) {
        case PictureSamples::Indexed:
        case PictureSamples::Grey: return 1;
        case PictureSamples::GreyAlpha: return 2;
        case PictureSamples::Rgb: return 3;
        case PictureSamples::RgbAlpha: return 4;
    }
    return 1;
}

std::unique_ptr<PictureReader> PictureReader::open(const InputFile& input, std::string& error) {
    uint8_t head[8] = {};
    const std::size_t got = input.readAt(0, head, sizeof head, &error);
#if !TARNPCX_HAVE_PICTURES
    if (pictureFormatOf(head, got) != PictureFormat::None) {
        error = "this build of tarnpcx reads no PNG or netpbm pictures (it was built without libspng and libnetpbm)";
        return nullptr;
    }
#else
    switch (pictureFormatOf(head, got)) {
        case PictureFormat::Png: {
            auto reader = std::make_unique<PngPictureReader>(input);
            if (reader->begin()) return reader;
            error = reader->error();
            return nullptr;
        }
        case PictureFormat::Netpbm: {
            auto reader = std::make_unique<NetpbmPictureReader>(input);
            if (reader->begin()) return reader;
            error = reader->error();
            return nullptr;
        }
        case PictureFormat::None: break;
    }
#endif
    if (error.empty()) error = "not a PNG or netpbm picture";
    return nullptr;
}

}  // namespace tarnpcx
