#ifndef TARNPCX_TOOL_BANDED_WRITER_H
#define TARNPCX_TOOL_BANDED_WRITER_H

// The one way every writer hands its rows out in bands.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "work/BandPool.h"

namespace tarnpcx {

// Rows gathered into bands of a fixed number of rows, each band made into
// output on the band pool's threads and delivered in order. A format
// supplies only its bands: where each row of a band goes, how a band is
// made and how it is delivered (as a decoder's output modules supply only
// how to start, take rows and finish); taking a slot, filling it, counting
// the rows and handing the band on are done here, once for every format.
class BandedWriter : private BandPool::Work {
public:
    class Format {
    public:
        virtual ~Format() = default;
        // A new band starts in `slot` at the picture's row `first`; false
        // when it cannot have its memory, saying why in `error`.
        virtual bool openBand(std::size_t slot, uint64_t first, std::string& error) = 0;
        // Where row `index` of the band in `slot` goes.
        virtual uint8_t* bandRow(std::size_t slot, std::size_t index) = 0;
        // The band in `slot` holds `rows` rows; `last`: the picture's last.
        // On the filling thread, before the band is made.
        virtual void closeBand(std::size_t slot, std::size_t rows, bool last) = 0;
        // Makes the band into output, on any of the pool's threads, several
        // at once; `thread` as BandPool::Work::make gives it. Empty or why not.
        virtual std::string makeBand(std::size_t slot, unsigned thread) = 0;
        // Delivers a made band: one at a time, in the picture's order.
        virtual std::string deliverBand(std::size_t slot) = 0;
    };

    struct Plan {
        uint64_t rows = 0;          // the picture's
        std::size_t bandRows = 1;   // a band's, the last band's fewer
        std::size_t slots = 1;      // bands in flight at once
        unsigned workers = 0;       // of the band pool
        BandPool::Delivery delivery = BandPool::Delivery::ByFirst;
    };

    explicit BandedWriter(Format& format) : format_(format) {}
    ~BandedWriter() override;
    BandedWriter(const BandedWriter&) = delete;
    BandedWriter& operator=(const BandedWriter&) = delete;

    // False (error() says why) when the pool cannot be had.
    bool begin(const Plan& plan);
    // Room for the next row; null after an error.
    uint8_t* nextRow();
    // The row nextRow() gave is filled.
    bool putRow();
    // A band's `rows` rows made elsewhere: `fill` puts them into the slot
    // given, after openBand.
    bool putBand(std::size_t rows, const std::function<void(std::size_t slot)>& fill);
    // Waits until every row came and every band is delivered.
    bool finish();

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

private:
    bool fail(std::string message);
    bool openSlot();
    bool submit(std::size_t rows);
    std::string make(std::size_t slot, unsigned thread) override { return format_.makeBand(slot, thread); }
    std::string deliver(std::size_t slot) override { return format_.deliverBand(slot); }

    Format& format_;
    Plan plan_;
    uint64_t rowsPut_ = 0;
    std::size_t filling_ = BandPool::kNoSlot;
    std::size_t rowsFilled_ = 0;  // in the band being filled
    std::string error_;
    std::unique_ptr<BandPool> pool_;  // last: its threads use the format until it goes
};

}  // namespace tarnpcx

#endif
