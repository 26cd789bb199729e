// PNG pictures read row by row through libspng.

// Built only with the picture libraries (TARNPCX_HAVE_PICTURES).
#if TARNPCX_HAVE_PICTURES

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <spng.h>
#include <zlib.h>

#include "input/PictureInput.h"

namespace tarnpcx {

namespace {

// Deflate makes at most 1032 bytes of each byte it is given (a run of
// 258-byte copies, each in under two bits): what a file's data can fill.
constexpr uint64_t kMostInflatedPerByte = 1032;

// A 16-bit sample as libspng gives it: in the machine's byte order.
inline uint32_t sample16(const uint8_t* at) {
    // Copied rather than read through a cast pointer, as a row buffer of bytes promises no
    // alignment for 16-bit access.
    uint16_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
// 16 bits to 8, rounded to the nearest.
inline uint8_t reduce16(uint32_t v) { return static_cast<uint8_t>((v * 255 + 32767) / 65535); }
// For example, 32768 gives (32768 * 255 + 32767) / 65535 = 128.
inline uint8_t reduce16(const uint8_t* at) { return reduce16(sample16(at)); }

// Pixels of `Depth` bits packed from the high bits down, as one byte each
// times `scale`; with `keyed`, each followed by its alpha against `key`.
template <int Depth>
void unpackBits(const uint8_t* in, std::size_t width, unsigned scale, bool keyed, uint32_t key, uint8_t* out) {
    constexpr std::size_t kPerByte = 8 / Depth;
    constexpr unsigned kMask = (1u << Depth) - 1;
    const std::size_t step = keyed ? 2 : 1;
    for (std::size_t x = 0; x < width; ++x) {
        // The leftmost pixel sits in the highest bits. With Depth 2, byte 0x1B and x = 1, the
        // shift is 8 - 2 * 2 = 4, which leaves 1; a scale of 85 makes it 85.
        const unsigned v = (in[x / kPerByte] >> (8 - Depth * (1 + x % kPerByte))) & kMask;
        out[step * x] = static_cast<uint8_t>(v * scale);
        // The key is compared with the unscaled value, since tRNS gives it in the file's own
        // depth.
        if (keyed) out[2 * x + 1] = v == key ? 0 : 255;
    }
}

// Every byte of pixels of `Depth` bits as the one byte a pixel they unpack
// to, times `scale`: a whole byte of pixels at once.
class UnpackTable {
public:
    UnpackTable() = default;
    // Works out all 256 byte values once, so that a row costs one small copy per input byte. At
    // depth 4 and scale 17, byte 0xA3 becomes 170 and 51.
    UnpackTable(int depth, unsigned scale) : depth_(depth) {
        const int perByte = 8 / depth;
        const unsigned mask = (1u << depth) - 1;
        for (int b = 0; b < 256; ++b) {
            for (int i = 0; i < perByte; ++i) {
                of_[b][i] = static_cast<uint8_t>(((static_cast<unsigned>(b) >> (8 - depth * (1 + i))) & mask) * scale);
            }
        }
    }
    // A default-made table has depth 0, and unpack would divide by it, so this must be asked
    // first.
    bool ready() const { return depth_ != 0; }
    void unpack(const uint8_t* in, std::size_t width, uint8_t* out) const {
        const auto perByte = static_cast<std::size_t>(8 / depth_);
        const std::size_t whole = width / perByte;
        for (std::size_t i = 0; i < whole; ++i) std::memcpy(out + perByte * i, of_[in[i]], perByte);
        const std::size_t rest = width - perByte * whole;
        // The last byte may hold fewer pixels than it has room for; copying just the rest keeps
        // the write within `width`. At depth 1 a width of 10 takes one whole byte and then 2
        // pixels.
        if (rest > 0) std::memcpy(out + perByte * whole, of_[in[whole]], rest);
    }

private:
    int depth_ = 0;
    // Eight columns fit depth 1; depths 2 and 4 fill the first four or two.
    uint8_t of_[256][8] = {};
};

// Decodes a PNG in two stages. begin() fills facts_, the key and the unpacking table from the
// chunks before the image data; the first readRow() makes the buffers and starts decoding. Plain
// pictures are then pulled from libspng a row at a time, interlaced ones are copied out of whole_,
// and both pass through expand(). libspng's failures go through check(), which turns a status into
// error_.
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
        // Without a tRNS chunk `trns` stays zeroed, so the keys copied below are zeros that keyed_
        // keeps out of use.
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
                    // tRNS may list fewer alphas than the palette has entries; the others are
                    // opaque. With 3 alphas for 16 colours, entries 3 to 15 get 255.
                    facts_.palette[4 * i + 3] = hasTrns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
                }
                break;
            }
            case SPNG_COLOR_TYPE_GRAYSCALE:
                // A transparent key adds an alpha sample to each pixel, so rowBytes() doubles here
                // although the file stores grey alone.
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
        // The table gives one byte a pixel, so keyed greys, which need an alpha beside each, are
        // left to unpackBits.
        if (packed && !keyed_) {
            // Greys are stretched to the full range: at 2 bits the scale is 255 / 3 = 85, so 3
            // becomes 255. Palette indices keep scale 1, as they are positions and not shades.
            unpacked_ = UnpackTable(facts_.bitDepth,
                                    colorType_ == SPNG_COLOR_TYPE_GRAYSCALE ? 255u / ((1u << facts_.bitDepth) - 1) : 1u);
        }
        spng_phys phys{};
        const int physStatus = spng_get_phys(ctx_, &phys);
        if (physStatus != SPNG_ECHUNKAVAIL && !check(physStatus)) return false;
        // Unit 1 is the metre; with an unknown unit the chunk gives only the pixels' proportions,
        // and the dpi stays 0.
        if (physStatus == 0 && phys.unit_specifier == 1) {
            // One inch is 0.0254 m, and adding 5000 rounds to the nearest: 2835 per metre gives
            // (720090 + 5000) / 10000 = 72. The 64-bit product cannot overflow for a 32-bit
            // density.
            facts_.hDpi = static_cast<int32_t>(std::min<uint64_t>((phys.ppu_x * 254ull + 5000) / 10000, 65535));
            facts_.vDpi = static_cast<int32_t>(std::min<uint64_t>((phys.ppu_y * 254ull + 5000) / 10000, 65535));
        }
        // The rows' buffers wait for the first row: a caller refuses a
        // picture too large for it before they cost anything.
        return true;
    }

    // `out` must hold rowBytes() bytes. On the last row of a picture that is not interlaced, it is
    // filled before the closing chunks are checked, so a false there comes after the pixels were
    // written.
    bool readRow(uint8_t* out) override {
        if (row_ >= facts_.height) {
            error_ = "no more rows";
            return false;
        }
        // The flag takes the result of startRows(), so it becomes true only once decoding has
        // begun.
        if (!rowsStarted_ && !(rowsStarted_ = startRows())) {
            return false;
        }
        const uint8_t* native = nullptr;
        // An empty whole_ marks the row-by-row path; startRows() fills it for interlaced pictures
        // alone.
        if (whole_.empty()) {
            const int status = spng_decode_row(ctx_, nativeRow_.data(), nativeRow_.size());
            // libspng reports SPNG_EOI along with the last row, so it counts as success there and
            // as a failure on an earlier row.
            if (status != 0 && !(status == SPNG_EOI && row_ + 1 == facts_.height)) {
                return check(status);
            }
            native = nativeRow_.data();
        } else {
            // nativeRow_ holds no pixels on this path; its size serves as the distance between
            // rows.
            native = whole_.data() + static_cast<std::size_t>(row_) * nativeRow_.size();
        }
        ++row_;
        expand(native, out);
        // The chunks after the rows, IDAT's checksum among them, are read
        // only when asked for.
        return row_ < facts_.height || !whole_.empty() || check(spng_decode_chunks(ctx_));
    }

    // A libspng context only decodes forwards, so a second reading needs a new one. What begin()
    // learned is kept, and the next readRow() runs startRows() again, which decodes an interlaced
    // picture anew.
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
        // SequentialInput::read returns false both at the end and on an error; an empty error text
        // tells the first from the second, and check() words them differently.
        return self->in_.error().empty() ? SPNG_IO_EOF : SPNG_IO_ERROR;
    }

    bool start() {
        // libspng expects the signature first, so the stream must go back to 0 before a new
        // context reads from it.
        in_.seek(0);
        ctx_ = spng_ctx_new(0);
        if (ctx_ == nullptr) {
            error_ = "out of memory";
            return false;
        }
        // Chunks beyond these sizes are not pictures anyone makes; they would
        // only cost memory.
        spng_set_chunk_limits(ctx_, 64u << 20, 64u << 20);
        // The context keeps `this` for its callbacks, so the reader must stay at one address while
        // the context lives.
        return check(spng_set_png_stream(ctx_, readStream, this));
    }

    bool startRows() {
        std::size_t bytes = 0;
        if (!check(spng_decoded_image_size(ctx_, SPNG_FMT_PNG, &bytes))) return false;
        // Rows in the file's own format are equally long: 10 pixels of 1 bit take 2 bytes. A
        // height of 0 does not get here, as readRow() finds no rows left first.
        nativeRow_.resize(bytes / facts_.height);
        if (!facts_.interlaced) {
            // With no buffer given, this only prepares the decoding; spng_decode_row then delivers
            // the rows.
            return check(spng_decode_image(ctx_, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE));
        }
        // Interlaced rows arrive pass by pass: the whole picture is needed,
        // which the file's data must be able to fill.
        const std::string size = std::to_string(facts_.width) + " x " + std::to_string(facts_.height);
        // A file of 1000 bytes can fill at most 1032000. Testing this before the resize keeps a
        // tiny file with a huge stated size from claiming the memory.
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
        // The closing chunks are read here, with the picture, which is why readRow() skips them
        // when whole_ is filled.
        return check(spng_decode_image(ctx_, whole_.data(), whole_.size(), SPNG_FMT_PNG, 0)) &&
               check(spng_decode_chunks(ctx_));
    }

    // Clearing the pointer lets rewind() and the destructor both call this without freeing a
    // context twice.
    void close() {
        if (ctx_ != nullptr) spng_ctx_free(ctx_);
        ctx_ = nullptr;
    }

    bool check(int status) {
        if (status == 0) return true;
        // The first message stays, since a later failure is often just a result of the first.
        // rewind() does not clear it either.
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
        // PNG stores its lengths and checksums with the highest byte first, whatever the machine's
        // order.
        const auto big32 = [](const uint8_t* b) {
            return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                   static_cast<uint32_t>(b[2]) << 8 | b[3];
        };
        std::vector<uint8_t> piece(1 << 16);
        int64_t at = sizeof kPngSignature;
        uint8_t head[8];
        // A chunk is 4 bytes of length, 4 of type, the data, then 4 of CRC. An IHDR at 8 with 13
        // data bytes has its data at 16, its CRC at 29, and the next chunk at 33.
        while (input_.readAt(at, head, sizeof head) == sizeof head) {
            // The CRC covers the type and the data but not the length, so it starts at head + 4.
            uLong crc = crc32(0, head + 4, 4);
            int64_t next = at + 8;
            // The stated length can be far larger than the file, so the data is read through a
            // fixed piece and the walk gives up when no bytes come.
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
                        // The key is matched on all 16 bits, before rounding: 32768 and 32769 both
                        // reduce to 128, yet only the one equal to the key is transparent.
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
                // Only keyed greys of 1, 2 or 4 bits come this far, because begin() built the
                // table for the other packed rows.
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
                        // Truecolour has depths 8 and 16 only, so what is not 8 here is 16.
                        for (std::size_t i = 0; i < 3 * width; ++i) out[i] = reduce16(in + 2 * i);
                    }
                    return;
                }
                // Three samples go in and four come out. A pixel is transparent only when all
                // three match the key at the file's depth, so one differing channel makes it
                // opaque.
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
            // The two colour types with their own alpha land here; alpha is reduced just as the
            // colours are.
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

    // Held by reference, so the input must outlive the reader. It must also stay declared before
    // in_, which is initialised from it.
    const InputFile& input_;
    SequentialInput in_{input_};
    spng_ctx* ctx_ = nullptr;
    int colorType_ = 0;
    bool keyed_ = false;  // tRNS names one grey or colour as transparent
    // In the file's own depth, not reduced to 8 bits; a grey picture uses the first entry alone.
    uint32_t key_[3] = {0, 0, 0};
    // The next row to give, from 0; it equals the height once all are read.
    uint32_t row_ = 0;
    bool rowsStarted_ = false;
    std::vector<uint8_t> nativeRow_;
    std::vector<uint8_t> whole_;  // an interlaced picture, decoded at once
    UnpackTable unpacked_;        // pixels of 1, 2 or 4 bits without a key
};

}  // namespace

std::unique_ptr<PictureReader> openPngPicture(const InputFile& input, std::string& error) {
    return begunReader<PngPictureReader>(input, error);
}

}  // namespace tarnpcx

#endif  // TARNPCX_HAVE_PICTURES
