// Converting a PNG or netpbm picture to PCX: its colours counted, the
// layout chosen (or the one asked for checked), then its rows written.

#include "commands/PictureToPcx.h"

#include <algorithm>
#include <memory>

#include "input/InputFile.h"
#include "input/PictureReader.h"
#include "output/PcxRowWriter.h"
#include "text/Text.h"
#include "work/Interruption.h"
#include "work/BandPool.h"
#include "work/ThreadBudget.h"

namespace tarnpcx {

namespace {

constexpr int32_t kDefaultDpi = 72;

std::string sizeText(uint32_t width, uint32_t height) { return std::to_string(width) + " x " + std::to_string(height); }

// The picture's colours, counted in bands on the band pool's workers and
// added up in order.
class Census final : public BandPool::Work {
public:
    Census(const PictureFacts& facts, const PictureMapping& mapping, std::size_t rowBytes, ColorCensus& total)
        : facts_(facts), mapping_(mapping), rowBytes_(rowBytes), total_(total) {}

    struct Band {
        std::vector<uint8_t> rows;
        uint32_t first = 0, count = 0;
        ColorCensus census;
    };
    std::vector<Band> slots;

    std::string make(std::size_t slot, unsigned) override {
        Band& band = slots[slot];
        band.census = ColorCensus();
        const bool alpha = facts_.samples == PictureSamples::GreyAlpha || facts_.samples == PictureSamples::RgbAlpha;
        std::vector<uint8_t> opaque(alpha ? 3 * static_cast<std::size_t>(facts_.width) : 0);
        std::string error;
        for (uint32_t i = 0; i < band.count && !band.census.full(); ++i) {
            const uint8_t* row = band.rows.data() + rowBytes_ * i;
            if (alpha && !mapping_.flatten(row, band.first + i, opaque.data(), error)) return error;
            band.census.addRow(alpha ? opaque.data() : row, facts_.width, mapping_.opaqueSamples());
        }
        return "";
    }
    std::string deliver(std::size_t slot) override {
        total_.merge(slots[slot].census);
        return "";
    }

private:
    const PictureFacts& facts_;
    const PictureMapping& mapping_;
    std::size_t rowBytes_;
    ColorCensus& total_;
};

// The picture's colours, read through once; false after a failure.
bool takeCensus(PictureReader& reader, const PictureMapping& mapping, unsigned threads, ColorCensus& census,
                std::vector<Failure>& out) {
    const PictureFacts& facts = reader.facts();
    const std::size_t rowBytes = reader.rowBytes();
    const uint32_t bandRows = static_cast<uint32_t>(std::max<std::size_t>(1, (256 * 1024) / rowBytes));
    const uint32_t bands = (facts.height + bandRows - 1) / bandRows;
    Census work(facts, mapping, rowBytes, census);
    const unsigned workers = FileThreads(threads).bandWorkers(bands, BandWork::Compute);
    work.slots.resize(2 * static_cast<std::size_t>(workers) + 2);
    BandPool pool(work, work.slots.size(), workers);
    for (uint32_t first = 0; first < facts.height && !census.full(); first += bandRows) {
        if (interruptionRequested()) {
            pool.stop();
            out.push_back({FailureKind::Interrupted});
            return false;
        }
        const std::size_t slot = pool.acquire();
        if (slot == BandPool::kNoSlot) break;
        Census::Band& band = work.slots[slot];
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
        if (!pool.submit(slot)) break;
    }
    if (!pool.finish() || !pool.error().empty()) {
        out.push_back({FailureKind::PictureNotHeld, pool.error()});
        return false;
    }
    if (!reader.rewind()) {
        out.push_back({FailureKind::PictureUnreadable, reader.error()});
        return false;
    }
    return true;
}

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
    if (censusNeeded(facts, plan)) {
        std::vector<Failure> failures;
        const PictureMapping probe(facts, PcxLayoutChoice{8, 3}, {}, false, plan.background);
        if (!takeCensus(*reader, probe, settings.threads, census, failures)) return failures;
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
    PcxRowWriter writer;
    const auto writeFailed = [&] {
        // The mapping's refusals are about the picture; the rest about the output.
        if (writer.error().rfind("pixel (", 0) == 0) {
            return std::vector<Failure>{{FailureKind::PictureNotHeld, writer.error()}};
        }
        return std::vector<Failure>{{FailureKind::WriteFailed, writer.error(), outputName}};
    };
    const std::size_t rowBytes = reader->rowBytes();
    if (!writer.begin(file, picture, mapping, rowBytes, FileThreads(settings.threads))) {
        return writeFailed();
    }
    const uint32_t bandRows = writer.bandRows();
    for (uint32_t first = 0; first < facts.height; first += bandRows) {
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
        error = "has " + std::to_string(pixels) + " pixels; a palette is at most 256 colours, one a pixel";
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
