#ifndef TARNPCX_TOOL_NETPBM_ROW_WRITER_H
#define TARNPCX_TOOL_NETPBM_ROW_WRITER_H

// The netpbm writer and the smallest kind that holds a picture.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output/netpbm/BandedOutput.h"
#include "output/RowSink.h"
#include "work/ThreadBudget.h"

namespace tarnpcx {

struct NetpbmLayout : RowLayout {
    // What the output holds, smallest first: PBM, PGM, PPM, or the PAM tuple
    // types BLACKANDWHITE, GRAYSCALE, RGB.
    enum class Kind { Bitmap, Greymap, Pixmap };
    Kind kind = Kind::Pixmap;
    bool pam = false;  // P7 with a TUPLTYPE instead of P4, P5 or P6
};

// The smallest kind that shows these rows without loss: black-and-white
// bits or a palette of only black and white is a bitmap, a palette of only
// greys a greymap, anything else a pixmap.
NetpbmLayout::Kind smallestNetpbmKind(NetpbmLayout::Rows rows, int32_t colors, const uint8_t* palette);

// Writes binary PBM, PGM, PPM or PAM, one row at a time, in bands of rows
// (see BandedOutput) made on the band pool's threads. RGB rows for a
// pixmap are the file's own; other rows are expanded when their band is
// made. A row is decoded into a row of the writer's own and copied into
// the band: decoded straight into the band, conversions took up to a tenth
// longer (the band, written once and read once, is not in the cache the
// decoder's stores go to).
class NetpbmRowWriter : public RowSink {
public:
    bool begin(std::FILE* file, const NetpbmLayout& layout, const FileThreads& threads = FileThreads());
    std::size_t rowBytes() const override { return layout_.rowBytes(); }
    uint8_t* nextRow() override;
    bool putRow() override;
    bool finish() override;
    const std::string& error() const override { return error_; }

private:
    bool fail();
    uint8_t grey(uint32_t x, const uint8_t* row) const;
    void makeRow(const uint8_t* row, uint8_t* out) const;

    NetpbmLayout layout_;
    std::size_t outBytes_ = 0;  // of one row in the file
    // Pixmap from indices: each index's red, green, blue and a spare byte,
    // indices past the palette as entry 0. Pixmap from bits: each byte's
    // eight pixels, 24 bytes.
    std::vector<uint8_t> lookup_;
    std::vector<uint64_t> wideLookup_;  // pixmap from indices: the same colours as whole words
    std::vector<uint8_t> row_;          // the row being decoded
    std::string error_;
    BandedOutput output_;  // last: its workers use the members above until it goes
};

}  // namespace tarnpcx

#endif
