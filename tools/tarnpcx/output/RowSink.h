#ifndef TARNPCX_TOOL_ROW_SINK_H
#define TARNPCX_TOOL_ROW_SINK_H

// What every writer offers the conversion: begin with a layout, a row to
// fill, finish.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tarnpcx {

// What the rows given to a writer hold, and how many there are.
struct RowLayout {
    enum class Rows {
        Bits,     // packed bits, most significant first, 0 black
        Indices,  // one palette index per byte
        Rgb,      // red, green, blue bytes
    };
    Rows rows = Rows::Rgb;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t colors = 0;               // Indices: entries of `palette`
    const uint8_t* palette = nullptr;  // Indices: red-green-blue entries

    // Bytes of one row as given.
    std::size_t rowBytes() const {
        const std::size_t w = width;
        return rows == Rows::Bits ? (w + 7) / 8 : rows == Rows::Indices ? w : 3 * w;
    }
};

// Where a picture's rows go, one after another. A writer begins with its
// layout (each writer's begin() takes its own settings as well), then
// hands out the place for each row in turn, in the band it is about to
// make into output, so that the reader decodes straight into it instead of
// into a row of its own that is copied. Every step answers false, or null,
// after an error; error() says what.
class RowSink {
public:
    virtual ~RowSink() = default;

    // Bytes of one row given to it.
    virtual std::size_t rowBytes() const = 0;
    // Room for the next row: rowBytes() bytes, whose content is
    // unspecified; all of them must be written before putRow().
    virtual uint8_t* nextRow() = 0;
    // The row nextRow() gave is filled.
    virtual bool putRow() = 0;
    // After the last row: checks that every row came and all is written.
    virtual bool finish() = 0;
    virtual const std::string& error() const = 0;

    // A row made elsewhere, copied in.
    bool writeRow(const uint8_t* row) {
        uint8_t* const to = nextRow();
        if (to == nullptr) {
            return false;
        }
        std::memcpy(to, row, rowBytes());
        return putRow();
    }
};

}  // namespace tarnpcx

#endif
