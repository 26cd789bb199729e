// netpbm pictures (PBM, PGM, PPM, PAM) read row by row through libnetpbm.

// Built only with the picture libraries (TARNPCX_HAVE_PICTURES).
#if TARNPCX_HAVE_PICTURES

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <netpbm/pam.h>
}

#include "input/PictureInput.h"
#include "platform/Files.h"

namespace tarnpcx {

namespace {

// netpbm's 16-bit samples are big-endian.
inline uint32_t bigEndian16(const uint8_t* at) { return (static_cast<uint32_t>(at[0]) << 8) | at[1]; }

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

}  // namespace

// libnetpbm's error jump skips its own frees: a damaged netpbm header costs
// it a few bytes, which a leak-checking build would report as the tool's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libnetpbm.so\n"; }

std::unique_ptr<PictureReader> openNetpbmPicture(const InputFile& input, std::string& error) {
    return begunReader<NetpbmPictureReader>(input, error);
}

}  // namespace tarnpcx

#endif  // TARNPCX_HAVE_PICTURES
