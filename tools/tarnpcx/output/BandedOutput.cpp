#include "output/BandedOutput.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <exception>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "work/ThreadPlacement.h"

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

bool writeAll(int fd, const uint8_t* data, std::size_t bytes, int& error) {
    while (bytes > 0) {
        const ssize_t wrote = ::write(fd, data, bytes);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return false;
        }
        if (wrote == 0) {
            error = EIO;
            return false;
        }
        data += wrote;
        bytes -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// Reserves `bytes` of blocks from the file's current offset without
// changing its size, so a file left short by an error is no longer than
// what was written. Filesystems without the call, or without room, are
// written as they would have been anyway. Not posix_fallocate: where the
// filesystem refuses, glibc fakes the reservation by writing every block.
void reserve(int fd, uint64_t bytes) {
#ifdef __linux__
    struct stat info {};
    if (bytes == 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return;
    }
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0) {
        (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, at, static_cast<off_t>(bytes));
    }
#else
    (void)fd;
    (void)bytes;
#endif
}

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

// Worker threads, each taking the next band sent, making its rows and
// writing them once the bands before it are written.
class BandedOutput::Pipeline {
public:
    Pipeline(int fd, const MakeRows& makeRows, std::size_t outRowBytes)
        : fd_(fd), makeRows_(makeRows), outRowBytes_(outRowBytes) {}
    ~Pipeline() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // False when not every thread could be had.
    bool start(unsigned workers, std::vector<Band>& bands) {
        for (Band& band : bands) {
            free_.push_back(&band);
        }
        try {
            threads_.reserve(workers);
            for (unsigned i = 0; i < workers; ++i) {
                threads_.emplace_back([this] { work(); });
                moveOffThisCpu(threads_.back());
            }
        } catch (const std::exception&) {  // no thread or no memory for one
            return false;
        }
        return true;
    }

    // A band to fill; null once a write has failed.
    Band* takeFree() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty() || stop_; });
        if (stop_) {
            return nullptr;
        }
        Band* const band = free_.back();
        free_.pop_back();
        return band;
    }

    // Whether some worker has started waiting for bands; a new thread can
    // take a millisecond to run at all.
    bool ready() const { return ready_.load(std::memory_order_acquire); }

    // Makes and writes a band on the calling thread, in its turn.
    bool writeHere(Band* band) { return process(band); }

    void send(Band* band) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            queued_.push_back(band);
        }
        changed_.notify_all();
    }

    // Waits for every band sent; the first write error, or 0.
    int finish() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
        threads_.clear();
        return error_;
    }

    int error() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }

private:
    void work() {
        ready_.store(true, std::memory_order_release);
        for (;;) {
            Band* band = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || closing_ || !queued_.empty(); });
                if (stop_ || queued_.empty()) {
                    return;
                }
                band = queued_.front();
                queued_.pop_front();
            }
            if (!process(band)) {
                return;
            }
        }
    }

    // False once stopped.
    bool process(Band* band) {
        const uint8_t* data = band->in();
        if (band->output != nullptr) {
            makeRows_(band->in(), band->rows, band->out());
            data = band->out();
        }
        if (!waitTurn(band->index)) {
            return false;
        }
        int error = 0;
        const bool wrote = writeAll(fd_, data, band->rows * outRowBytes_, error);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            free_.push_back(band);
            if (!wrote) {
                error_ = error;
                stop_ = true;
            }
            turn_.store(band->index + 1, std::memory_order_release);
        }
        changed_.notify_all();
        return wrote;
    }

    // Whether the bands before `index` are written; false when stopped.
    // The writes are what limits the pace, so the next writer polls for a
    // moment instead of sleeping: waking a sleeping thread can take a
    // tenth of a millisecond, a tenth of a band's write.
    bool waitTurn(uint64_t index) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (turn_.load(std::memory_order_acquire) != index && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || turn_.load(std::memory_order_relaxed) == index; });
        return !stop_;
    }

    const int fd_;
    const MakeRows& makeRows_;
    const std::size_t outRowBytes_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Band*> free_;
    std::deque<Band*> queued_;
    std::atomic<uint64_t> turn_{0};  // bands written
    std::atomic<bool> ready_{false};
    bool closing_ = false;           // no more bands come
    bool stop_ = false;              // the rest is not wanted, or cannot be written
    int error_ = 0;
};

BandedOutput::BandedOutput() = default;

BandedOutput::~BandedOutput() {
    pipeline_.reset();  // before the bands it works on go
}

bool BandedOutput::fail(int error) {
    error_ = std::strerror(error);
    return false;
}

bool BandedOutput::begin(std::FILE* file, const void* header, std::size_t headerBytes, std::size_t inRowBytes,
                         std::size_t outRowBytes, uint64_t rows, MakeRows makeRows, unsigned workers) {
    file_ = file;
    fd_ = ::fileno(file);  // -1 for a stream in memory, which takes stdio only
    inRowBytes_ = inRowBytes;
    outRowBytes_ = outRowBytes;
    rows_ = rows;
    rowsPut_ = 0;
    headerBytes_ = headerBytes;
    makeRows_ = std::move(makeRows);
    bandRows_ = std::max<std::size_t>(1, kBandBytes / std::max<std::size_t>(1, outRowBytes));
    if (fd_ >= 0) {
        reserve(fd_, headerBytes + rows * outRowBytes);
    }
    int error = 0;
    if (fd_ >= 0 ? !writeAll(fd_, static_cast<const uint8_t*>(header), headerBytes, error)
                 : std::fwrite(header, 1, headerBytes, file) != headerBytes) {
        return fail(fd_ >= 0 ? error : errno);
    }
    // Two bands more than workers: one being filled, one waiting, while
    // every worker has one. All in one block: each block given back costs
    // a round of messages to every CPU the workers ran on.
    const bool pipelined = workers > 0 && fd_ >= 0 && rows > bandRows_;
    const std::size_t count = pipelined ? workers + 2 : 1;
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
    if (pipelined) {
        pipeline_ = std::make_unique<Pipeline>(fd_, makeRows_, outRowBytes_);
        if (pipeline_->start(workers, bands_)) {
            return true;
        }
        pipeline_.reset();
    }
    return true;
}

bool BandedOutput::takeBand() {
    band_ = pipeline_ != nullptr ? pipeline_->takeFree() : &bands_[0];
    if (band_ == nullptr) {
        return fail(pipeline_->error());
    }
    band_->rows = 0;
    band_->index = rowsPut_ / bandRows_;
    band_->fileOffset = headerBytes_ + rowsPut_ * outRowBytes_;
    return true;
}

bool BandedOutput::sendBand() {
    Band* const band = band_;
    band_ = nullptr;
    if (pipeline_ != nullptr) {
        // Until a worker runs, this thread makes and writes bands itself.
        if (pipeline_->ready()) {
            pipeline_->send(band);
            return true;
        }
        return pipeline_->writeHere(band) ? true : fail(pipeline_->error());
    }
    const uint8_t* data = band->in();
    if (band->output != nullptr) {
        makeRows_(band->in(), band->rows, band->out());
        data = band->out();
    }
    const std::size_t bytes = band->rows * outRowBytes_;
    int error = 0;
    if (fd_ >= 0 ? !writeAll(fd_, data, bytes, error) : std::fwrite(data, 1, bytes, file_) != bytes) {
        return fail(fd_ >= 0 ? error : errno);
    }
    return true;
}

bool BandedOutput::putRow(const uint8_t* row) {
    if (!error_.empty()) {
        return false;
    }
    if (rowsPut_ >= rows_) {
        error_ = "more rows than the header holds";
        return false;
    }
    if (band_ == nullptr && !takeBand()) {
        return false;
    }
    std::memcpy(band_->in() + band_->rows * inRowBytes_, row, inRowBytes_);
    ++band_->rows;
    ++rowsPut_;
    return band_->rows == bandRows_ || rowsPut_ == rows_ ? sendBand() : true;
}

bool BandedOutput::finish() {
    if (!error_.empty()) {
        return false;
    }
    if (rowsPut_ != rows_) {
        error_ = "got " + std::to_string(rowsPut_) + " of " + std::to_string(rows_) + " rows";
        return false;
    }
    if (pipeline_ != nullptr) {
        const int error = pipeline_->finish();
        pipeline_.reset();
        if (error != 0) {
            return fail(error);
        }
    }
    if (fd_ < 0 && std::fflush(file_) != 0) {
        return fail(errno);
    }
    return true;
}

}  // namespace tarnpcx
