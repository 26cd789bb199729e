// Converting a PNG or netpbm picture to PCX: its colours counted, the
// layout chosen (or the one asked for checked), then its rows written.

#include "commands/PictureToPcx.h"

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>

#include "input/InputFile.h"
#include "input/PictureReader.h"
#include "output/pcx/PcxRowWriter.h"
#include "text/Text.h"
#include "work/Interruption.h"
#include "work/BandPool.h"
#include "work/ThreadBudget.h"

namespace tarnpcx {

namespace {

// Turns one opened picture into PCX by settling its colours first and its rows second. The colours
// come from a given table, the picture's own palette, the two values of one-bit grey, or a
// counting pass over the rows; chooseKind turns them into a layout and table, and a PictureMapping
// then feeds a PcxRowWriter band by band. The counting pass ends by rewinding the reader, because
// the write loop expects to start at row 0. Reading a palette file uses the same reader and
// mapping, but gathers the mapped bytes into a table instead of writing them.
constexpr int32_t kDefaultDpi = 72;

std::string sizeText(uint32_t width, uint32_t height) { return std::to_string(width) + " x " + std::to_string(height); }

// A band of rows read while the colours were counted, kept to be written:
// as read, or for an RGB picture one index a pixel into the band's own
// colours (in the order first seen), a third of the memory and no colour
// to look up again when written.
struct KeptBand {
    uint32_t first = 0, count = 0;
    std::vector<uint8_t> rows;
    std::vector<Rgb> local;  // with `indexed`: the colours of its indices
    bool indexed = false;
};

// The picture's colours, counted in bands on the band pool's workers and
// added up in order; each band is then kept while memory allows.
class Census final : public BandPool::Work {
public:
    Census(const PictureFacts& facts, const PictureMapping& mapping, std::size_t rowBytes, std::size_t slotCount,
           std::size_t keptBytes, ColorCensus& total)
        : slots(slotCount), facts_(facts), mapping_(mapping), rowBytes_(rowBytes), keptMost_(keptBytes),
          total_(total), census_(slotCount) {}

    std::vector<KeptBand> slots;
    std::vector<KeptBand> kept;
    bool keeping = true;  // every band so far is in `kept`

    std::string make(std::size_t slot, unsigned) override {
        KeptBand& band = slots[slot];
        ColorCensus& census = census_[slot];
        census = ColorCensus();
        const bool alpha = facts_.samples == PictureSamples::GreyAlpha || facts_.samples == PictureSamples::RgbAlpha;
        std::vector<uint8_t> opaque(alpha ? 3 * static_cast<std::size_t>(facts_.width) : 0);
        std::string error;
        if (facts_.samples == PictureSamples::Rgb) {
            // Counted and indexed at once; a band of more than 256 colours stays as read.
            std::vector<uint8_t> indices(static_cast<std::size_t>(facts_.width) * band.count);
            band.indexed = true;
            for (uint32_t i = 0; i < band.count && band.indexed; ++i) {
                band.indexed = census.addRgbRow(band.rows.data() + rowBytes_ * i, facts_.width,
                                                indices.data() + static_cast<std::size_t>(facts_.width) * i);
            }
            if (band.indexed) {
                band.rows = std::move(indices);
                band.local = census.localColors();
            }
            return "";
        }
        for (uint32_t i = 0; i < band.count && !census.full(); ++i) {
            const uint8_t* row = band.rows.data() + rowBytes_ * i;
            if (alpha && !mapping_.flatten(row, band.first + i, opaque.data(), error)) return error;
            census.addRow(alpha ? opaque.data() : row, facts_.width, mapping_.opaqueSamples());
        }
        return "";
    }
    std::string deliver(std::size_t slot) override {
        total_.merge(census_[slot]);
        KeptBand& band = slots[slot];
        keptBytes_ += band.rows.size();
        keeping = keeping && keptBytes_ <= keptMost_;
        if (keeping) {
            kept.push_back(std::move(band));
        } else {
            kept.clear();
        }
        band = KeptBand();
        return "";
    }

private:
    const PictureFacts& facts_;
    const PictureMapping& mapping_;
    std::size_t rowBytes_;
    std::size_t keptMost_;
    ColorCensus& total_;
    std::vector<ColorCensus> census_;  // each slot's band's colours
    std::size_t keptBytes_ = 0;
};

// The picture's colours, read through (or until they pass 256) in bands,
// which `kept` holds when they fit in `keptBytes` (`keeping`), else the
// reader is rewound; `read`: the rows read. False after a failure.
bool takeCensus(PictureReader& reader, const PictureMapping& mapping, unsigned threads, std::size_t keptBytes,
                ColorCensus& census, std::vector<KeptBand>& kept, bool& keeping, uint32_t& read,
                std::vector<Failure>& out) {
    const PictureFacts& facts = reader.facts();
    const std::size_t rowBytes = reader.rowBytes();
    const uint32_t bandRows = static_cast<uint32_t>(std::max<std::size_t>(1, (256 * 1024) / rowBytes));
    const uint32_t bands = (facts.height + bandRows - 1) / bandRows;
    const unsigned workers = FileThreads(threads).bandWorkers(bands, BandWork::Compute);
    Census work(facts, mapping, rowBytes, 2 * static_cast<std::size_t>(workers) + 2, keptBytes, census);
    BandPool pool(work, work.slots.size(), workers);
    read = 0;
    for (uint32_t first = 0; first < facts.height && !census.full(); first += bandRows) {
        if (interruptionRequested()) {
            pool.stop();
            out.push_back({FailureKind::Interrupted});
            return false;
        }
        const std::size_t slot = pool.acquire();
        if (slot == BandPool::kNoSlot) break;
        KeptBand& band = work.slots[slot];
        band.first = first;
        band.count = std::min(bandRows, facts.height - first);
        band.rows.resize(rowBytes * band.count);
        for (uint32_t i = 0; i < band.count; ++i) {
            if (!reader.readRow(band.rows.data() + rowBytes * i)) {
                pool.stop();
                out.push_back({FailureKind::PictureUnreadable, reader.error()});
                return false;
            }
        }
        read = first + band.count;
        if (!pool.submit(slot)) break;
    }
    if (!pool.finish() || !pool.error().empty()) {
        out.push_back({FailureKind::PictureNotHeld, pool.error()});
        return false;
    }
    keeping = work.keeping;
    kept = std::move(work.kept);
    if (!keeping && !reader.rewind()) {
        out.push_back({FailureKind::PictureUnreadable, reader.error()});
        return false;
    }
    return true;
}

// Every row read and mapped once, then the picture rewound; false after a
// failure. For an output nothing can be taken back from.
bool readThrough(PictureReader& reader, const PictureMapping& mapping, std::vector<Failure>& out) {
    const PictureFacts& facts = reader.facts();
    std::vector<uint8_t> row(reader.rowBytes());
    std::vector<uint8_t> pcx(3 * static_cast<std::size_t>(facts.width));
    for (uint32_t y = 0; y < facts.height; ++y) {
        if ((y & 63) == 0 && interruptionRequested()) {
            out.push_back({FailureKind::Interrupted});
            return false;
        }
        std::string error;
        if (!reader.readRow(row.data())) {
            out.push_back({FailureKind::PictureUnreadable, reader.error()});
            return false;
        }
        if (!mapping.pcxRow(row.data(), y, pcx.data(), error)) {
            out.push_back({FailureKind::PictureNotHeld, error});
            return false;
        }
    }
    if (!reader.rewind()) {
        out.push_back({FailureKind::PictureUnreadable, reader.error()});
        return false;
    }
    return true;
}

// A kept band of indices as the RGB rows it was read as.
void expandKeptBand(KeptBand& band) {
    std::vector<uint8_t> rgb(3 * band.rows.size());
    for (std::size_t i = 0; i < band.rows.size(); ++i) {
        const Rgb& c = band.local[band.rows[i]];
        rgb[3 * i] = c.r;
        rgb[3 * i + 1] = c.g;
        rgb[3 * i + 2] = c.b;
    }
    band.rows = std::move(rgb);
    band.indexed = false;
}

// Kept bands of indices written through a small table a band, from the
// band's colours to the file's indices: no colour is looked up a pixel.
class KeptIndices final : public PcxRowSource {
public:
    KeptIndices(const std::vector<KeptBand>& bands, const std::vector<Rgb>& table, uint32_t width) : width_(width) {
        std::unordered_map<uint32_t, uint8_t> indexOf;
        for (std::size_t i = table.size(); i-- > 0;) indexOf[keyOf(table[i])] = static_cast<uint8_t>(i);  // the first wins
        for (const KeptBand& band : bands) {
            firsts_.push_back(band.first);
            std::array<uint8_t, 256> to{};
            for (std::size_t i = 0; i < band.local.size(); ++i) {
                const auto found = indexOf.find(keyOf(band.local[i]));
                if (found != indexOf.end()) to[i] = found->second;  // the table holds every colour counted
            }
            tables_.push_back(to);
        }
    }
    bool pcxRow(const uint8_t* source, uint32_t y, uint8_t* row, std::string&) const override {
        const auto after = std::upper_bound(firsts_.begin(), firsts_.end(), y);
        const std::array<uint8_t, 256>& to = tables_[static_cast<std::size_t>(after - firsts_.begin()) - 1];
        for (uint32_t x = 0; x < width_; ++x) row[x] = to[source[x]];
        return true;
    }

private:
    static uint32_t keyOf(Rgb c) { return (static_cast<uint32_t>(c.r) << 16) | (static_cast<uint32_t>(c.g) << 8) | c.b; }
    uint32_t width_;
    std::vector<uint32_t> firsts_;
    std::vector<std::array<uint8_t, 256>> tables_;
};

}  // namespace

std::vector<Failure> writePictureAsPcx(const InputFile& input, std::FILE* file, const std::string& outputName,
                                       const PictureToPcx& settings) {
    std::string error;
    std::unique_ptr<PictureReader> reader = PictureReader::open(input, error);
    if (reader == nullptr) {
        return {{FailureKind::PictureUnreadable, error}};
    }
    const PictureFacts& facts = reader->facts();
    const ColorPlan& plan = settings.colors;
    const uint64_t pixels = static_cast<uint64_t>(facts.width) * facts.height;
    if (settings.maxPixels != 0 && pixels > settings.maxPixels) {
        return {{FailureKind::TooLarge, sizeText(facts.width, facts.height) + " is " + std::to_string(pixels) +
                                            " pixels, more than the limit of " + std::to_string(settings.maxPixels)}};
    }
    const uint32_t largest = largestPcxSide(PcxLayoutChoice{1, 1});
    if (facts.width > largest || facts.height > largest) {
        return {{FailureKind::PcxTooLarge, sizeText(facts.width, facts.height) + " pixels; its header holds at most " +
                                               std::to_string(largest) + " a side"}};
    }
    ColorCensus census;
    std::vector<KeptBand> kept;  // the rows already read, when kept
    bool keeping = false;
    uint32_t read = 0;
    if (censusNeeded(facts, plan)) {
        std::vector<Failure> failures;
        const PictureMapping probe(facts, PcxLayoutChoice{8, 3}, {}, false, plan.background);
        if (!takeCensus(*reader, probe, settings.threads, settings.keptBytes, census, kept, keeping, read, failures)) {
            return failures;
        }
        if (!keeping) read = 0;  // rewound
    }
    const KindChoice choice = choosePictureKind(facts, plan, census);
    if (!choice.refusal.empty()) {
        return {{FailureKind::PictureNotHeld, choice.refusal}};
    }
    const uint32_t side = largestPcxSide(choice.layout);
    if (facts.width > side) {
        return {{FailureKind::PcxTooLarge, std::to_string(facts.width) + " pixels wide; " +
                                               plural(choice.layout.bitsPerPlane, "bit", "bits") +
                                               " a plane hold at most " + std::to_string(side)}};
    }
    PcxPicture picture;
    picture.width = facts.width;
    picture.height = facts.height;
    picture.layout = choice.layout;
    for (const Rgb& c : choice.table) {
        picture.palette.insert(picture.palette.end(), {c.r, c.g, c.b});
    }
    const bool dpiGiven = facts.hDpi > 0 && facts.vDpi > 0;
    picture.hDpi = dpiGiven ? facts.hDpi : kDefaultDpi;
    picture.vDpi = dpiGiven ? facts.vDpi : kDefaultDpi;

    const PictureMapping mapping(facts, choice.layout, choice.table, choice.keepIndices, plan.background);
    if (settings.checkBeforeWriting) {
        // Every row checked from the first, the kept ones too; then the
        // picture is written from its rewound start.
        if (read > 0 && !reader->rewind()) {
            return {{FailureKind::PictureUnreadable, reader->error()}};
        }
        std::vector<Failure> failures;
        if (!readThrough(*reader, mapping, failures)) return failures;
        kept.clear();
        keeping = false;
        read = 0;
    }
    PcxRowWriter writer;
    const auto writeFailed = [&] {
        // The mapping's refusals are about the picture; the rest about the output.
        if (writer.pictureFault()) {
            return std::vector<Failure>{{FailureKind::PictureNotHeld, writer.error()}};
        }
        return std::vector<Failure>{{FailureKind::WriteFailed, writer.error(), outputName}};
    };
    // Every row kept as indices: written from them. Otherwise the rows kept
    // are written as read, and the rest read now.
    const bool fromIndices = keeping && read == facts.height && !choice.layout.rgb() &&
                             facts.samples == PictureSamples::Rgb;
    std::unique_ptr<KeptIndices> keptIndices;
    if (fromIndices) keptIndices = std::make_unique<KeptIndices>(kept, choice.table, facts.width);
    const std::size_t rowBytes = fromIndices ? facts.width : reader->rowBytes();
    const PcxRowSource& source = fromIndices ? static_cast<const PcxRowSource&>(*keptIndices) : mapping;
    if (!writer.begin(file, picture, source, rowBytes, FileThreads(settings.threads))) {
        return writeFailed();
    }
    for (KeptBand& band : kept) {
        if (interruptionRequested()) {
            return {{FailureKind::Interrupted}};
        }
        if (band.indexed && !fromIndices) expandKeptBand(band);
        if (!writer.writeBand(std::move(band.rows), band.first, band.count)) {
            return writeFailed();
        }
    }
    kept.clear();
    const uint32_t bandRows = writer.bandRows();
    for (uint32_t first = read; first < facts.height; first += bandRows) {
        if (interruptionRequested()) {
            return {{FailureKind::Interrupted}};
        }
        const uint32_t count = std::min(bandRows, facts.height - first);
        std::vector<uint8_t> band(rowBytes * count);
        for (uint32_t i = 0; i < count; ++i) {
            if (!reader->readRow(band.data() + rowBytes * i)) {
                writer.finish();
                return {{FailureKind::PictureUnreadable, reader->error()}};
            }
        }
        if (!writer.writeBand(std::move(band), first, count)) {
            return writeFailed();
        }
    }
    if (!writer.finish()) {
        return writeFailed();
    }
    return {};
}

std::vector<Rgb> readPaletteFile(const std::string& path, std::string& error) {
    InputFile input;
    error = input.load(path);
    if (!error.empty()) return {};
    std::unique_ptr<PictureReader> reader = PictureReader::open(input, error);
    if (reader == nullptr) return {};
    const PictureFacts& facts = reader->facts();
    const uint64_t pixels = static_cast<uint64_t>(facts.width) * facts.height;
    if (pixels > 256) {
        error = "it has " + std::to_string(pixels) + " pixels; a palette is at most 256 colours, one a pixel";
        return {};
    }
    const PictureMapping rows(facts, PcxLayoutChoice{8, 3}, {}, false, std::nullopt);
    std::vector<uint8_t> row(reader->rowBytes());
    std::vector<uint8_t> rgb(3 * static_cast<std::size_t>(facts.width));
    std::vector<Rgb> table;
    for (uint32_t y = 0; y < facts.height; ++y) {
        std::string why;
        if (!reader->readRow(row.data())) {
            error = reader->error();
            return {};
        }
        if (!rows.pcxRow(row.data(), y, rgb.data(), why)) {
            error = why;
            return {};
        }
        for (uint32_t x = 0; x < facts.width; ++x) {
            table.push_back({rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]});
        }
    }
    return table;
}

}  // namespace tarnpcx
