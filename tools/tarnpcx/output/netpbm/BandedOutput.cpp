// Writing a file of fixed-size rows in bands, on the band pool's threads.

#include "output/netpbm/BandedOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/Files.h"

namespace tarnpcx {

namespace {

// A copy into the page cache from a source at another offset within its
// page than the file's bytes takes four times as long, so each band's
// rows start at their file offset's place in a page.
constexpr std::size_t kPage = 4096;

// Half a megabyte a band, as a core's cache holds it: the worker that
// made it writes it from there. Much smaller pieces cost more calls into
// the kernel; larger ones gained nothing measurable.
constexpr std::size_t kBandBytes = std::size_t{1} << 19;

void freePages(uint8_t* pages) { ::operator delete[](pages, std::align_val_t(kPage), std::nothrow); }

// The last output's band memory, kept for the next one. Giving pages back
// costs a round of messages to every CPU the workers ran on: 0.8 ms at the
// end of every conversion of a 4096^2 picture, a twentieth of the whole.
// At exit the kernel drops the process's memory at once, without them.
// At most one block, and only of a few bands, stays held.
constexpr std::size_t kLargestKeptBlock = std::size_t{16} << 20;

struct KeptBlock {
    std::mutex mutex;
    uint8_t* pages = nullptr;
    std::size_t bytes = 0;
};

KeptBlock& keptBlock() {
    static KeptBlock* const kept = new KeptBlock;  // never destroyed: used until exit
    return *kept;
}

// The kept block when it holds `bytes`; its size in `got`.
uint8_t* takeKeptBlock(std::size_t bytes, std::size_t& got) {
    KeptBlock& kept = keptBlock();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.pages == nullptr || kept.bytes < bytes) {
        return nullptr;
    }
    got = kept.bytes;
    return std::exchange(kept.pages, nullptr);
}

}  // namespace

void BandedOutput::FreePages::operator()(uint8_t* pages) const {
    uint8_t* replaced = pages;
    if (bytes <= kLargestKeptBlock) {
        KeptBlock& kept = keptBlock();
        const std::lock_guard<std::mutex> lock(kept.mutex);
        replaced = std::exchange(kept.pages, pages);
        kept.bytes = bytes;
    }
    if (replaced != nullptr) {
        freePages(replaced);
    }
}

struct BandedOutput::Band {
    uint8_t* input = nullptr;
    uint8_t* output = nullptr;  // null when the input rows are the file's
    std::size_t rows = 0;
    uint64_t index = 0;       // of the bands, from 0
    uint64_t fileOffset = 0;  // of its first row

    uint8_t* in() const { return input + (output == nullptr ? fileOffset % kPage : 0); }
    uint8_t* out() const { return output + fileOffset % kPage; }
};

BandedOutput::BandedOutput() = default;

BandedOutput::~BandedOutput() {
    writer_.reset();  // before the bands it works on go
}

bool BandedOutput::fail(int error) { return fail(platform::errorText(error)); }

bool BandedOutput::fail(std::string message) {
    if (error_.empty()) {
        error_ = std::move(message);
    }
    return false;
}

bool BandedOutput::failed(bool ok) { return ok || fail(writer_ != nullptr ? writer_->error() : "no band writer"); }

bool BandedOutput::begin(std::FILE* file, const void* header, std::size_t headerBytes, std::size_t inRowBytes,
                         std::size_t outRowBytes, uint64_t rows, MakeRows makeRows, const FileThreads& threads) {
    file_ = file;
    fd_ = platform::streamDescriptor(file);  // -1 for a stream in memory, which takes stdio only
    inRowBytes_ = inRowBytes;
    outRowBytes_ = outRowBytes;
    headerBytes_ = headerBytes;
    makeRows_ = std::move(makeRows);
    bandRows_ = std::max<std::size_t>(1, kBandBytes / std::max<std::size_t>(1, outRowBytes));
    // A regular file gets its blocks reserved first: on ext4 that nearly
    // halves the cost of writing a new file.
    if (fd_ >= 0) {
        platform::reserveBlocks(fd_, headerBytes + rows * outRowBytes);
    }
    if (fd_ >= 0 ? !platform::writeAll(fd_, static_cast<const uint8_t*>(header), headerBytes)
                 : std::fwrite(header, 1, headerBytes, file) != headerBytes) {
        return fail(errno);
    }
    // A stream in memory takes the bands on this thread.
    const uint64_t bands = (rows + bandRows_ - 1) / bandRows_;
    const unsigned workers = fd_ >= 0 ? threads.bandWorkers(static_cast<std::size_t>(bands), BandWork::Write) : 0;
    // Two bands more than workers: one being filled, one waiting, while
    // every worker has one. All in one block: each block given back costs
    // a round of messages to every CPU the workers ran on.
    const std::size_t count = workers > 0 ? workers + 2 : 1;
    const auto pages = [](std::size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; };
    const std::size_t inputSpan = pages(kPage + bandRows_ * inRowBytes);
    const std::size_t outputSpan = makeRows_ != nullptr ? pages(kPage + bandRows_ * outRowBytes + kSlackBytes) : 0;
    const std::size_t bytes = count * (inputSpan + outputSpan);
    std::size_t got = bytes;
    uint8_t* block = takeKeptBlock(bytes, got);
    if (block == nullptr) {
        block = static_cast<uint8_t*>(::operator new[](bytes, std::align_val_t(kPage), std::nothrow));
    }
    memory_ = std::unique_ptr<uint8_t, FreePages>(block, FreePages{got});
    if (memory_ == nullptr) {
        return fail(ENOMEM);
    }
    bands_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        bands_[i].input = memory_.get() + i * (inputSpan + outputSpan);
        bands_[i].output = makeRows_ != nullptr ? bands_[i].input + inputSpan : nullptr;
    }
    BandedWriter::Plan plan;
    plan.rows = rows;
    plan.bandRows = bandRows_;
    plan.slots = count;
    plan.workers = workers;
    plan.delivery = BandPool::Delivery::ByMaker;
    writer_ = std::unique_ptr<BandedWriter>(new (std::nothrow) BandedWriter(*this));
    if (writer_ == nullptr) {
        return fail(ENOMEM);
    }
    return failed(writer_->begin(plan));
}

bool BandedOutput::openBand(std::size_t slot, uint64_t first, std::string&) {
    Band& band = bands_[slot];
    band.rows = 0;
    band.index = first / bandRows_;
    band.fileOffset = headerBytes_ + first * outRowBytes_;
    return true;
}

uint8_t* BandedOutput::bandRow(std::size_t slot, std::size_t index) { return bands_[slot].in() + index * inRowBytes_; }

void BandedOutput::closeBand(std::size_t slot, std::size_t rows, bool) { bands_[slot].rows = rows; }

std::string BandedOutput::makeBand(std::size_t slot, unsigned) {
    const Band& band = bands_[slot];
    if (band.output != nullptr) {
        makeRows_(band.in(), band.rows, band.out());
    }
    return "";
}

std::string BandedOutput::deliverBand(std::size_t slot) {
    const Band& band = bands_[slot];
    const uint8_t* const data = band.output != nullptr ? band.out() : band.in();
    const std::size_t bytes = band.rows * outRowBytes_;
    if (fd_ >= 0 ? !platform::writeAll(fd_, data, bytes) : std::fwrite(data, 1, bytes, file_) != bytes) {
        return platform::errorText(errno);
    }
    return "";
}

uint8_t* BandedOutput::nextRow() {
    if (!error_.empty() || writer_ == nullptr) {
        return nullptr;
    }
    uint8_t* const row = writer_->nextRow();
    if (row == nullptr) {
        failed(false);
    }
    return row;
}

bool BandedOutput::putRow() { return error_.empty() && writer_ != nullptr && failed(writer_->putRow()); }

bool BandedOutput::finish() {
    if (!error_.empty() || writer_ == nullptr || !failed(writer_->finish())) {
        return false;
    }
    if (fd_ < 0 && std::fflush(file_) != 0) {
        return fail(errno);
    }
    return true;
}

}  // namespace tarnpcx
