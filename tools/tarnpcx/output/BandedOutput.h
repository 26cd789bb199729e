#ifndef TARNPCX_TOOL_BANDED_OUTPUT_H
#define TARNPCX_TOOL_BANDED_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnpcx {

// An output of a header and rows of one size, known in advance, made from
// input rows in bands of about a megabyte. Into a file with a descriptor
// the bands go by write(2), bypassing stdio's copy; given worker threads,
// each band is made on a worker and written by that worker in turn, so
// that making bands overlaps the kernel's copy into the file and the copy
// reads what its own core has just made. A regular file gets its blocks
// reserved first: on ext4 that nearly halves the cost of writing a new
// file. Memory stays at a few bands.
class BandedOutput {
public:
    // Makes `rows` rows as the file holds them, `outRowBytes` apart at
    // `out`, from as many input rows `inRowBytes` apart at `in`. It may
    // store up to kSlackBytes past the last row. Called on several threads
    // at once when there are workers.
    using MakeRows = std::function<void(const uint8_t* in, std::size_t rows, uint8_t* out)>;
    static constexpr std::size_t kSlackBytes = 32;

    BandedOutput();
    ~BandedOutput();
    BandedOutput(const BandedOutput&) = delete;
    BandedOutput& operator=(const BandedOutput&) = delete;

    // Writes the header at once. Without `makeRows` the input rows are the
    // file's rows. Nothing must have been written to `file` through stdio.
    bool begin(std::FILE* file, const void* header, std::size_t headerBytes, std::size_t inRowBytes,
               std::size_t outRowBytes, uint64_t rows, MakeRows makeRows, unsigned workers);
    // Takes the next input row.
    bool putRow(const uint8_t* row);
    // Checks that every row came and was written.
    bool finish();

    const std::string& error() const { return error_; }

    class Pipeline;

private:
    bool fail(int error);
    bool takeBand();
    bool sendBand();

    std::FILE* file_ = nullptr;
    int fd_ = -1;
    std::size_t inRowBytes_ = 0;
    std::size_t outRowBytes_ = 0;
    uint64_t rows_ = 0;      // rows the output holds
    uint64_t rowsPut_ = 0;   // rows taken so far
    std::size_t bandRows_ = 1;
    std::size_t headerBytes_ = 0;
    MakeRows makeRows_;
    struct Band;
    // Gives the block back, or keeps it for the next output (see the .cpp).
    struct FreePages {
        std::size_t bytes;  // of the block
        void operator()(uint8_t* pages) const;
    };
    std::unique_ptr<uint8_t, FreePages> memory_;  // every band's
    std::vector<Band> bands_;
    Band* band_ = nullptr;  // being filled
    std::unique_ptr<Pipeline> pipeline_;  // null when writing on the calling thread
    std::string error_;
};

}  // namespace tarnpcx

#endif
