// Counting a picture's colours and choosing the PCX layout that holds
// them, as other converters choose it, or checking the one asked for.

#include "colours/PictureColors.h"

#include <algorithm>
#include <cstring>

#include "PcxFormat.h"

namespace tarnpcx {

namespace {

// Finds how a picture's colours fit a PCX layout, then turns its rows into that layout's samples.
// ColorCensus counts the pixels of each colour or index; choosePictureKind hands the colours found
// to chooseKind, which gives a layout, a colour table and, where the kind cannot hold them, a
// refusal. A PictureMapping built from that layout and table then converts the picture with
// pcxRow. Where censusNeeded is false the choice does not rest on the census, and counting can be
// skipped. The hash tables of census and mapping share keyOf and slotOf.
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

// The 1 added keeps 0 free to mark an empty slot: black is key 1 and white 0x1000000.
inline uint32_t keyOf(Rgb c) { return ((static_cast<uint32_t>(c.r) << 16) | (static_cast<uint32_t>(c.g) << 8) | c.b) + 1; }
inline Rgb colorOfKey(uint32_t key) {
    const uint32_t v = key - 1;
    return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
// The shift leaves the top ten bits of the product, so slots must be a power of two, and beyond
// 1024 slots the extra ones would not be reached directly.
inline std::size_t slotOf(uint32_t key, std::size_t slots) { return (key * 0x9E3779B1u) >> 22 & (slots - 1); }

// Adding 127 rounds to the nearest value: 200 at alpha 128 over 0 is 25727 / 255, so 100. Alpha
// 255 gives the colour back exactly, and alpha 0 the background.
inline uint8_t over(uint8_t color, uint8_t alpha, uint8_t background) {
    return static_cast<uint8_t>((color * alpha + background * (255 - alpha) + 127) / 255);
}

std::string at(uint32_t x, uint32_t y) { return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

std::string tooMany(std::size_t colors, bool overflowed, const char* kind, int holds) {
    return "has " + std::string(overflowed ? "more than 256" : std::to_string(colors)) + " colours, more than the " +
           std::to_string(holds) + " that " + kind + " holds (reduce its colours first)";
}

}  // namespace

// Four bytes make an entry, alpha last, and an incomplete entry at the end is ignored. Without a
// background, see-through entries are blended over black only to keep the positions; pcxRow
// refuses pixels that use them.
std::vector<Rgb> opaquePalette(const PictureFacts& picture, std::optional<Rgb> background) {
    std::vector<Rgb> palette;
    const Rgb bg = background.value_or(kBlack);
    for (std::size_t i = 0; 4 * i + 3 < picture.palette.size(); ++i) {
        const uint8_t* e = picture.palette.data() + 4 * i;
        palette.push_back({over(e[0], e[3], bg.r), over(e[1], e[3], bg.g), over(e[2], e[3], bg.b)});
    }
    return palette;
}

std::vector<Rgb> standardPalette() {
    std::vector<Rgb> table;
    for (int i = 0; i < pcxformat::kHeaderPaletteBytes; i += 3) {
        table.push_back({pcxformat::kBuiltInPalette[i], pcxformat::kBuiltInPalette[i + 1],
                         pcxformat::kBuiltInPalette[i + 2]});
    }
    return table;
}

// Rows come as one byte a pixel for Indexed and Grey and as three for the rest, so samples with
// alpha must be flattened before. Indices are counted apart and leave count_ alone, because only
// the palette can say which colours they are.
void ColorCensus::addRow(const uint8_t* row, uint32_t width, PictureSamples samples) {
    if (samples == PictureSamples::Indexed) {
        for (uint32_t x = 0; x < width; ++x) ++indices_[row[x]];
        return;
    }
    if (samples == PictureSamples::Grey) {
        for (uint32_t x = 0; x < width; ++x) {
            count_ += greys_[row[x]] == 0 ? 1 : 0;
            ++greys_[row[x]];
        }
        return;
    }
    // Equal neighbours are added as one run, so three red pixels and two blue ones cost two
    // look-ups. At the limit the rest of the row goes uncounted, and the pixel counts are then
    // incomplete.
    for (uint32_t x = 0; x < width && count_ < kCensusLimit;) {
        const uint8_t* p = row + 3 * x;
        uint32_t run = 1;
        while (x + run < width && p[3 * run] == p[0] && p[3 * run + 1] == p[1] && p[3 * run + 2] == p[2]) ++run;
        x += run;
        add(keyOf({p[0], p[1], p[2]}), run);
    }
}

// Probes from the key's slot until it meets the key or an empty slot, so the table must keep at
// least one slot free when the limit is reached. At the limit a new colour is turned away with
// kNoSlot, while known colours still gain pixels.
std::size_t ColorCensus::add(uint32_t key, uint64_t pixels) {
    for (std::size_t slot = slotOf(key, slots_.size());; slot = (slot + 1) & (slots_.size() - 1)) {
        if (slots_[slot] == 0) {
            if (count_ >= kCensusLimit) return kNoSlot;
            slots_[slot] = key;
            ++count_;
            // The first 256 colours are numbered as they first appear; addRgbRow writes these
            // numbers as indices.
            if (local_.size() < 256) {
                order_[slot] = static_cast<uint8_t>(local_.size());
                local_.push_back(colorOfKey(key));
            }
        }
        if (slots_[slot] == key) {
            pixels_[slot] += pixels;
            return slot;
        }
    }
}

// Counts a row and writes its indices in one pass. On false, indices holds only the runs before
// the one that failed, yet the runs up to there are already counted, so adding the same row again
// would count them twice.
bool ColorCensus::addRgbRow(const uint8_t* row, uint32_t width, uint8_t* indices) {
    for (uint32_t x = 0; x < width;) {
        const uint8_t* p = row + 3 * x;
        uint32_t run = 1;
        while (x + run < width && p[3 * run] == p[0] && p[3 * run + 1] == p[1] && p[3 * run + 2] == p[2]) ++run;
        const std::size_t slot = add(keyOf({p[0], p[1], p[2]}), run);
        if (slot == kNoSlot || count_ > 256) return false;
        std::memset(indices + x, order_[slot], run);
        x += run;
    }
    return true;
}

// Greys raise count_ only when new to this census, and the other colours go through add, which
// sees to that itself. Colours from the other census are numbered afresh here, so indices written
// by its addRgbRow do not fit this one.
void ColorCensus::merge(const ColorCensus& other) {
    for (int i = 0; i < 256; ++i) indices_[i] += other.indices_[i];
    for (int g = 0; g < 256; ++g) {
        count_ += greys_[g] == 0 && other.greys_[g] != 0 ? 1 : 0;
        greys_[g] += other.greys_[g];
    }
    for (std::size_t i = 0; i < other.slots_.size(); ++i) {
        if (other.slots_[i] != 0) add(other.slots_[i], other.pixels_[i]);
    }
}

std::vector<Rgb> ColorCensus::colors() const {
    std::vector<std::pair<uint64_t, uint32_t>> counted;  // pixels, key
    for (int g = 0; g < 256; ++g) {
        const auto v = static_cast<uint8_t>(g);
        if (greys_[g] != 0) counted.push_back({greys_[g], keyOf({v, v, v})});
    }
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i] != 0) counted.push_back({pixels_[i], slots_[i]});
    }
    // Most used first, ties by key, so that below the limit the order does not depend on how rows
    // were split or merged: red with 50 pixels, then black and white with 10 each.
    std::sort(counted.begin(), counted.end(),
              [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    std::vector<Rgb> colors;
    for (const auto& entry : counted) colors.push_back(colorOfKey(entry.second));
    return colors;
}

// With ordered set, position in colors is the index and must stay, so mono needs black at 0 and
// white at 1; otherwise the order is free. A layout is set even beside a refusal, so the refusal
// has to be looked at first.
KindChoice chooseKind(PcxKind kind, const std::vector<Rgb>& colors, bool overflowed, bool ordered) {
    KindChoice choice;
    const std::size_t n = colors.size();
    const bool blackAndWhite =
        !overflowed && n > 0 &&
        (ordered ? colors[0] == kBlack && (n == 1 || (n == 2 && colors[1] == kWhite))
                 : std::all_of(colors.begin(), colors.end(), [](Rgb c) { return c == kBlack || c == kWhite; }));
    // A picture of white alone still gets both entries, so that white stays index 1.
    choice.table = ordered || !blackAndWhite ? colors : std::vector<Rgb>{kBlack, kWhite};
    const auto layout = [&](uint8_t bits, uint8_t planes) { choice.layout = {bits, planes}; };
    if (kind == PcxKind::Auto) {
        // For example, 2 colours such as red and blue give planes, 17 give 8bit, and an overflowed
        // count 24bit.
        kind = overflowed ? PcxKind::Rgb24 : blackAndWhite ? PcxKind::Mono : n <= 16 ? PcxKind::Planes : PcxKind::Indexed8;
    }
    switch (kind) {
        case PcxKind::Auto:
        case PcxKind::Mono:
            if (!blackAndWhite) {
                choice.refusal = overflowed || n > 2 ? tooMany(n, overflowed, "mono", 2)
                                                     : "has colours other than black and white, which mono holds alone";
                if (ordered && !overflowed && n <= 2) choice.refusal += " (as index 0 and 1)";
            }
            layout(1, 1);
            break;
        case PcxKind::Planes:
            if (overflowed || n > 16) choice.refusal = tooMany(n, overflowed, "planes", 16);
            layout(1, n <= 4 ? 2 : 4);
            break;
        case PcxKind::Planes3:
            if (overflowed || n > 8) choice.refusal = tooMany(n, overflowed, "planes3", 8);
            layout(1, 3);
            break;
        case PcxKind::Packed:
            if (overflowed || n > 16) choice.refusal = tooMany(n, overflowed, "packed", 16);
            // One bit in one plane is kept for black and white, so red and blue take two bits
            // here.
            if (blackAndWhite) {
                layout(1, 1);
            } else {
                layout(n <= 4 ? 2 : 4, 1);
            }
            break;
        case PcxKind::Indexed8:
            if (overflowed || n > 256) choice.refusal = tooMany(n, overflowed, "8bit", 256);
            layout(8, 1);
            break;
        case PcxKind::Rgb24:
            layout(8, 3);
            choice.table.clear();
            break;
    }
    return choice;
}

// A given table or 24bit settles the matter without counting. An indexed picture going to 8bit
// keeps its whole palette, and 1-bit grey is taken as black and white.
bool censusNeeded(const PictureFacts& picture, const ColorPlan& plan) {
    if (plan.table || plan.kind == PcxKind::Rgb24) return false;
    if (picture.samples == PictureSamples::Indexed) return plan.kind != PcxKind::Indexed8;
    return !(picture.samples == PictureSamples::Grey && picture.bitDepth == 1);
}

KindChoice choosePictureKind(const PictureFacts& picture, const ColorPlan& plan, const ColorCensus& census) {
    if (plan.table) {
        // Mapped by colour: the picture's own indices mean nothing here.
        KindChoice choice = chooseKind(plan.kind, *plan.table, false, true);
        choice.keepIndices = false;
        return choice;
    }
    if (picture.samples == PictureSamples::Grey && picture.bitDepth == 1) {
        return chooseKind(plan.kind, {kBlack, kWhite}, false, false);
    }
    if (picture.samples != PictureSamples::Indexed) {
        return chooseKind(plan.kind, census.colors(), census.full(), false);
    }
    const std::vector<Rgb> palette = opaquePalette(picture, plan.background);
    if (!censusNeeded(picture, plan)) {
        // The palette is passed whole and as ordered, because the indices in the pixels are to
        // stay valid.
        KindChoice choice = chooseKind(plan.kind, palette, false, true);
        choice.keepIndices = !choice.layout.rgb();
        return choice;
    }
    // The colours the pixels use, once each, in the palette's order.
    std::vector<Rgb> used;
    std::size_t highest = 0;
    // Entries that blend to the same colour count once. Indices beyond the palette are not noticed
    // here; pcxRow reports them.
    for (std::size_t i = 0; i < palette.size(); ++i) {
        if (census.indexPixels(i) == 0) continue;
        highest = i;
        if (std::find(used.begin(), used.end(), palette[i]) == used.end()) used.push_back(palette[i]);
    }
    KindChoice choice = chooseKind(plan.kind, used, false, false);
    const bool mono = choice.layout.bitsPerPlane == 1 && choice.layout.planes == 1;
    // Indices stay if the highest used one fits the layout. With three colours in two planes,
    // entries 0, 1 and 3 keep their numbers and the table takes the first four entries; entries 0,
    // 3 and 9 are renumbered 0 to 2. Mono is left out because its table has to be black, then
    // white.
    if (choice.refusal.empty() && !mono && !choice.layout.rgb() &&
        highest < static_cast<std::size_t>(choice.layout.colors())) {
        choice.keepIndices = true;
        choice.table.assign(palette.begin(),
                            palette.begin() + static_cast<long>(std::min<std::size_t>(palette.size(), choice.layout.colors())));
    }
    return choice;
}

PictureMapping::PictureMapping(const PictureFacts& picture, const PcxLayoutChoice& layout,
                               const std::vector<Rgb>& table, bool keepIndices, std::optional<Rgb> background)
    : picture_(picture), layout_(layout), background_(background) {
    // -1 sends a pixel to the slow walk in pcxRow.
    entryWritten_.fill(-1);
    palette_ = opaquePalette(picture, background);
    for (std::size_t i = 0; 4 * i + 3 < picture.palette.size(); ++i) {
        paletteSeeThrough_.push_back(picture.palette[4 * i + 3] != 255);
    }
    // The look-up tables stay empty for 24bit, so indexOf must not be called then; pcxRow tests
    // layout_.rgb() before it needs an index.
    if (layout.rgb()) return;
    // As many slots as slotOf can reach; a table of up to 256 colours leaves most of them free,
    // which ends each probe.
    keys_.assign(1024, 0);
    values_.assign(1024, 0);
    // The first of repeated colours keeps the index.
    for (std::size_t i = table.size(); i-- > 0;) {
        const uint32_t key = keyOf(table[i]);
        std::size_t slot = slotOf(key, keys_.size());
        while (keys_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) & (keys_.size() - 1);
        keys_[slot] = key;
        values_[slot] = static_cast<uint8_t>(i);
    }
    greyIndex_.assign(256, -1);
    for (int g = 0; g < 256; ++g) {
        greyIndex_[static_cast<std::size_t>(g)] = indexOf({static_cast<uint8_t>(g), static_cast<uint8_t>(g), static_cast<uint8_t>(g)});
    }
    for (const Rgb& entry : palette_) entryIndex_.push_back(indexOf(entry));
    // Kept indices go by position, not colour: if entries 2 and 5 are both red, a colour look-up
    // would turn 5 into 2. Entries past the table have no index.
    if (keepIndices) {
        entryIndex_.clear();
        for (std::size_t i = 0; i < palette_.size(); ++i) {
            entryIndex_.push_back(i < table.size() ? static_cast<int32_t>(i) : -1);
        }
    }
    for (std::size_t i = 0; i < entryIndex_.size() && i < entryWritten_.size(); ++i) {
        // See-through entries without a background keep -1, so the fast path cannot write them
        // unnoticed.
        if (!paletteSeeThrough_[i] || background_) entryWritten_[i] = static_cast<int16_t>(entryIndex_[i]);
    }
}

int32_t PictureMapping::indexOf(Rgb color) const {
    const uint32_t key = keyOf(color);
    for (std::size_t slot = slotOf(key, keys_.size());; slot = (slot + 1) & (keys_.size() - 1)) {
        if (keys_[slot] == key) return values_[slot];
        if (keys_[slot] == 0) return -1;
    }
}

// The result is false each time, so that callers can return it directly.
bool PictureMapping::missing(uint32_t x, uint32_t y, Rgb color, std::string& error) const {
    error = at(x, y) + " is " + colorText(color) + ", which the palette does not hold";
    return false;
}

PictureSamples PictureMapping::opaqueSamples() const {
    const Rgb bg = background_.value_or(kBlack);
    switch (picture_.samples) {
        case PictureSamples::GreyAlpha:
            // A grey stays grey over a grey background only.
            return bg.r == bg.g && bg.g == bg.b ? PictureSamples::Grey : PictureSamples::Rgb;
        case PictureSamples::RgbAlpha: return PictureSamples::Rgb;
        default: return picture_.samples;
    }
}

// Here in and out are the colour bytes of a pixel before and after, alpha not counted. Grey over a
// coloured background widens to three: 100 at alpha 128 over red becomes (177, 50, 50).
bool PictureMapping::flatten(const uint8_t* source, uint32_t y, uint8_t* opaque, std::string& error) const {
    const uint32_t width = picture_.width;
    const std::size_t in = picture_.samples == PictureSamples::GreyAlpha ? 1 : 3;
    const std::size_t out = opaqueSamples() == PictureSamples::Grey ? 1 : 3;
    const Rgb bg = background_.value_or(kBlack);
    const uint8_t bgs[3] = {bg.r, bg.g, bg.b};
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = source + (in + 1) * x;
        const uint8_t alpha = p[in];
        if (alpha != 255 && !background_) {
            error = at(x, y) + " is transparent (alpha " + std::to_string(alpha) +
                    "); --background COLOUR puts such pixels over a colour";
            return false;
        }
        for (std::size_t c = 0; c < out; ++c) {
            opaque[out * x + c] = over(p[in == 1 ? 0 : c], alpha, bgs[c]);
        }
    }
    return true;
}

// Writes one index byte a pixel, or three bytes for 24bit; nothing is packed into bits or planes
// here. On false, row may be partly written and error names the first pixel at fault.
bool PictureMapping::pcxRow(const uint8_t* source, uint32_t y, uint8_t* row, std::string& error) const {
    const uint32_t width = picture_.width;
    // Each thread reuses its own buffer, so calls on several threads do not overwrite each other's
    // flattened row.
    thread_local std::vector<uint8_t> opaqueRow;
    PictureSamples samples = picture_.samples;
    if (samples == PictureSamples::GreyAlpha || samples == PictureSamples::RgbAlpha) {
        opaqueRow.resize(3 * static_cast<std::size_t>(width));
        if (!flatten(source, y, opaqueRow.data(), error)) return false;
        source = opaqueRow.data();
        samples = opaqueSamples();
    }
    if (samples == PictureSamples::Indexed && !layout_.rgb()) {
        // One table look-up a pixel; the slow walk below says what is wrong.
        uint32_t x = 0;
        for (; x < width && entryWritten_[source[x]] >= 0; ++x) row[x] = static_cast<uint8_t>(entryWritten_[source[x]]);
        if (x == width) return true;
    }
    if (samples == PictureSamples::Indexed) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t i = source[x];
            // This test comes first, since the look-ups below index by i without a check.
            if (i >= palette_.size()) {
                error = at(x, y) + " has index " + std::to_string(i) + ", beyond its palette of " +
                        std::to_string(palette_.size());
                return false;
            }
            if (paletteSeeThrough_[i] && !background_) {
                error = at(x, y) + " is transparent (palette entry " + std::to_string(i) +
                        "); --background COLOUR puts such pixels over a colour";
                return false;
            }
            if (layout_.rgb()) {
                row[3 * x] = palette_[i].r;
                row[3 * x + 1] = palette_[i].g;
                row[3 * x + 2] = palette_[i].b;
            } else if (entryIndex_[i] < 0) {
                return missing(x, y, palette_[i], error);
            } else {
                row[x] = static_cast<uint8_t>(entryIndex_[i]);
            }
        }
        return true;
    }
    if (samples == PictureSamples::Grey) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t g = source[x];
            if (layout_.rgb()) {
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = g;
            } else if (greyIndex_[g] < 0) {
                return missing(x, y, {g, g, g}, error);
            } else {
                row[x] = static_cast<uint8_t>(greyIndex_[g]);
            }
        }
        return true;
    }
    if (layout_.rgb()) {
        std::memcpy(row, source, 3 * static_cast<std::size_t>(width));
        return true;
    }
    // No colour has key 0, so the first pixel is looked up; after that, a run of one colour costs
    // a single look-up.
    uint32_t lastKey = 0;
    int32_t lastIndex = -1;
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = source + 3 * x;
        const Rgb color{p[0], p[1], p[2]};
        const uint32_t key = keyOf(color);
        if (key != lastKey) {
            lastKey = key;
            lastIndex = indexOf(color);
        }
        if (lastIndex < 0) return missing(x, y, color, error);
        row[x] = static_cast<uint8_t>(lastIndex);
    }
    return true;
}

}  // namespace tarnpcx
