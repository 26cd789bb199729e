#ifndef TARNPCX_TOOL_BANDED_OUTPUT_H
#define TARNPCX_TOOL_BANDED_OUTPUT_H

// A header and rows of one size written in bands.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "output/BandedWriter.h"
#include "work/ThreadBudget.h"

namespace tarnpcx {

// An output of a header and rows of one size, known in advance, made from
// input rows in bands of half a megabyte. Into a file with a descriptor
// the bands go by write(2), bypassing stdio's copy; on the band pool's
// workers, making bands overlaps the kernel's copy into the file, and
// the thread that finishes the band whose turn it is writes it, mostly
// from its own core's cache. A regular file gets its blocks reserved
// first: on ext4 that nearly halves the cost of writing a new file.
// Memory stays at a few bands. nextRow() gives the place of each input
// row in its band.
class BandedOutput : private BandedWriter::Format {
public:
    // Makes `rows` rows as the file holds them, `outRowBytes` apart at
    // `out`, from as many input rows `inRowBytes` apart at `in`. It may
    // store up to kSlackBytes past the last row. Called on several threads
    // at once when there are workers.
    using MakeRows = std::function<void(const uint8_t* in, std::size_t rows, uint8_t* out)>;
    static constexpr std::size_t kSlackBytes = 32;

    BandedOutput();
    ~BandedOutput() override;
    BandedOutput(const BandedOutput&) = delete;
    BandedOutput& operator=(const BandedOutput&) = delete;

    // Writes the header at once. Without `makeRows` the input rows are the
    // file's rows. Nothing must have been written to `file` through stdio.
    bool begin(std::FILE* file, const void* header, std::size_t headerBytes, std::size_t inRowBytes,
               std::size_t outRowBytes, uint64_t rows, MakeRows makeRows, const FileThreads& threads);
    // Room for the next input row, `inRowBytes`; null after an error.
    uint8_t* nextRow();
    // The row nextRow() gave is filled.
    bool putRow();
    // Checks that every row came and was written.
    bool finish();

    const std::string& error() const { return error_; }

private:
    bool fail(int error);
    bool fail(std::string message);
    bool failed(bool ok);
    bool openBand(std::size_t slot, uint64_t first, std::string& error) override;
    uint8_t* bandRow(std::size_t slot, std::size_t index) override;
    void closeBand(std::size_t slot, std::size_t rows, bool last) override;
    std::string makeBand(std::size_t slot, unsigned thread) override;
    std::string deliverBand(std::size_t slot) override;

    std::FILE* file_ = nullptr;
    int fd_ = -1;
    std::size_t inRowBytes_ = 0;
    std::size_t outRowBytes_ = 0;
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
    std::string error_;
    std::unique_ptr<BandedWriter> writer_;  // last: its threads use the members above until it goes
};

}  // namespace tarnpcx

#endif
