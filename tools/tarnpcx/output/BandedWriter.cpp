// Rows into bands, bands through the pool: the part every writer shares.

#include "output/BandedWriter.h"

#include <new>
#include <utility>

namespace tarnpcx {

// Cuts a picture's rows into bands and passes them to the pool. Either nextRow() and putRow() fill
// a band row by row, with nextRow() taking a slot when none is open, or putBand() fills a whole
// band at once; both ways end in submit(). begin() has to run first and finish() last. filling_ is
// kNoSlot between bands, and once error_ is set the row calls, putBand() and finish() refuse to go
// on.
BandedWriter::~BandedWriter() {
    pool_.reset();  // before the format's bands go
}

bool BandedWriter::fail(std::string message) {
    // Keeps the first error. An empty message is replaced, because failed() recognises an error by
    // error_ not being empty.
    if (error_.empty()) {
        error_ = message.empty() ? "the band pool stopped" : std::move(message);
    }
    return false;
}

bool BandedWriter::begin(const Plan& plan) {
    plan_ = plan;
    if (plan_.bandRows == 0) plan_.bandRows = 1;
    rowsPut_ = 0;
    filling_ = BandPool::kNoSlot;
    try {
        pool_ = std::make_unique<BandPool>(static_cast<BandPool::Work&>(*this), plan_.slots, plan_.workers,
                                           plan_.delivery);
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
    return true;
}

bool BandedWriter::openSlot() {
    const std::size_t slot = pool_->acquire();
    if (slot == BandPool::kNoSlot) {
        return fail(pool_->error());
    }
    std::string error;
    if (!format_.openBand(slot, rowsPut_, error)) {
        pool_->stop();
        return fail(std::move(error));
    }
    filling_ = slot;
    rowsFilled_ = 0;
    return true;
}

bool BandedWriter::submit(std::size_t rows) {
    const std::size_t slot = filling_;
    filling_ = BandPool::kNoSlot;
    // Runs before the pool gets the slot, since a worker may make the band from then on. Both
    // callers have already added the band's rows to rowsPut_, so equality marks the last band.
    format_.closeBand(slot, rows, rowsPut_ == plan_.rows);
    return pool_->submit(slot) ? true : fail(pool_->error());
}

uint8_t* BandedWriter::nextRow() {
    if (failed() || pool_ == nullptr) {
        return nullptr;
    }
    if (filling_ == BandPool::kNoSlot) {
        if (rowsPut_ >= plan_.rows) {
            fail("more rows than the image's height");
            return nullptr;
        }
        if (!openSlot()) {
            return nullptr;
        }
    }
    return format_.bandRow(filling_, rowsFilled_);
}

bool BandedWriter::putRow() {
    if (failed() || filling_ == BandPool::kNoSlot) {
        return false;
    }
    ++rowsFilled_;
    ++rowsPut_;
    // With 10 rows and bandRows 4, bands go out after rows 4, 8 and 10, the last holding 2.
    if (rowsFilled_ < plan_.bandRows && rowsPut_ < plan_.rows) {
        return true;
    }
    return submit(rowsFilled_);
}

bool BandedWriter::putBand(std::size_t rows, const std::function<void(std::size_t slot)>& fill) {
    if (failed() || pool_ == nullptr || filling_ != BandPool::kNoSlot) {
        return false;
    }
    if (rowsPut_ + rows > plan_.rows) {
        return fail("more rows than the image's height");
    }
    if (!openSlot()) {
        return false;
    }
    fill(filling_);
    rowsPut_ += rows;
    return submit(rows);
}

bool BandedWriter::finish() {
    if (failed() || pool_ == nullptr) {
        return false;
    }
    if (rowsPut_ != plan_.rows) {
        return fail("fewer rows than the image's height");
    }
    return pool_->finish() ? true : fail(pool_->error());
}

}  // namespace tarnpcx
