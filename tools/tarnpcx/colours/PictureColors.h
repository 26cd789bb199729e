#ifndef TARNPCX_TOOL_PICTURE_COLORS_H
#define TARNPCX_TOOL_PICTURE_COLORS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "colours/ColourWords.h"
#include "input/PictureReader.h"
#include "output/pcx/PcxRowWriter.h"

// How a picture's colours become a PCX file: which layout holds them, the
// table its indices name, and each row turned into those indices. No
// colour is ever changed to another: a picture the layout cannot hold is
// refused, saying how many colours it has.
namespace tarnpcx {

struct ColorPlan {
    PcxKind kind = PcxKind::Auto;
    // A table to map onto (--palette standard, --palette-file), in order.
    std::optional<std::vector<Rgb>> table;
    // What transparent pixels are put over; none refuses them.
    std::optional<Rgb> background;
};

// The most colours a census keeps count of: one more than 8 bits hold.
constexpr std::size_t kCensusLimit = 257;

// The distinct colours of rows (opaque Grey or Rgb samples), up to
// kCensusLimit, or the pixels of each palette index (Indexed rows).
class ColorCensus {
public:
    void addRow(const uint8_t* row, uint32_t width, PictureSamples samples);
    // Adds a row of Rgb samples and writes each pixel's index among this
    // census's colours in the order first seen (localColors()); false, with
    // `indices` unfinished, once the census is full.
    bool addRgbRow(const uint8_t* row, uint32_t width, uint8_t* indices);
    const std::vector<Rgb>& localColors() const { return local_; }
    // Adds the colours another census counted.
    void merge(const ColorCensus& other);
    bool full() const { return count_ >= kCensusLimit; }
    std::size_t count() const { return count_; }
    // The colours, the commonest first: index 0 then fills most of every
    // bit plane, which keeps their runs long.
    std::vector<Rgb> colors() const;
    uint64_t indexPixels(std::size_t index) const { return indices_[index]; }

private:
    uint64_t indices_[256] = {};  // pixels of each palette index
    uint64_t greys_[256] = {};  // pixels of each grey
    std::vector<uint32_t> slots_ = std::vector<uint32_t>(1024, 0);  // red-green-blue + 1; 0 empty
    std::vector<uint64_t> pixels_ = std::vector<uint64_t>(1024, 0);
    std::vector<uint8_t> order_ = std::vector<uint8_t>(1024, 0);  // each slot's place in local_
    std::vector<Rgb> local_;
    std::size_t count_ = 0;
    // The slot of `key`, kNoSlot once the census is full without it.
    std::size_t add(uint32_t key, uint64_t pixels);
    static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
};

// Turns rows of normalised samples into what the chosen layout stores, on
// any thread; refuses, naming it, the first pixel that is transparent with
// no background, or whose colour the table lacks.
class PictureMapping final : public PcxRowSource {
public:
    // `picture`: what the reader says; `table`: the indices' colours, or
    // empty for 24 bits; `keepIndices`: a palette picture written with its
    // own indices.
    PictureMapping(const PictureFacts& picture, const PcxLayoutChoice& layout, const std::vector<Rgb>& table,
                   bool keepIndices, std::optional<Rgb> background);
    bool pcxRow(const uint8_t* source, uint32_t y, uint8_t* row, std::string& error) const override;

    // A row with its transparency put over the background: opaque samples,
    // Grey or Rgb. False at the first transparent pixel with no background.
    bool flatten(const uint8_t* source, uint32_t y, uint8_t* opaque, std::string& error) const;
    PictureSamples opaqueSamples() const;

private:
    int32_t indexOf(Rgb color) const;
    bool missing(uint32_t x, uint32_t y, Rgb color, std::string& error) const;

    PictureFacts picture_;
    PcxLayoutChoice layout_;
    std::optional<Rgb> background_;
    std::vector<Rgb> palette_;         // the picture's own palette, flattened
    std::vector<uint8_t> paletteSeeThrough_;  // entries that were transparent
    std::vector<int32_t> greyIndex_;   // grey value -> index, -1 missing
    std::vector<int32_t> entryIndex_;  // picture palette entry -> index, -1 missing
    std::array<int16_t, 256> entryWritten_{};  // the same, -1 too where the entry is refused
    std::vector<uint32_t> keys_;       // red-green-blue + 1; 0 empty
    std::vector<uint8_t> values_;
};

// The layout and table for a picture, or why none holds it. `colours`: the
// picture's colours (from a census; more than 256 when it overflowed), or a
// table whose order is kept when `ordered`.
struct KindChoice {
    PcxLayoutChoice layout;
    std::vector<Rgb> table;
    bool keepIndices = false;  // a palette picture's own indices, the table its palette
    std::string refusal;
};
KindChoice chooseKind(PcxKind kind, const std::vector<Rgb>& colors, bool overflowed, bool ordered);

// Whether the layout for `picture` under `plan` waits for its colours to be
// counted: not with a table given, for 1-bit grey, nor where the layout is
// forced and holds any palette or colour.
bool censusNeeded(const PictureFacts& picture, const ColorPlan& plan);
// The layout and table for `picture` under `plan`; `census`: its rows
// counted, when censusNeeded. A palette picture is laid out by the colours
// its pixels use, keeping its indices where they fit the layout, else in
// its palette's order without the entries no pixel uses.
KindChoice choosePictureKind(const PictureFacts& picture, const ColorPlan& plan, const ColorCensus& census);

// A palette picture's entries put over the background (black without one).
std::vector<Rgb> opaquePalette(const PictureFacts& picture, std::optional<Rgb> background);

// The 16 colours older readers assume for a file without its own.
std::vector<Rgb> standardPalette();

}  // namespace tarnpcx

#endif
