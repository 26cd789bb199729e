// Decoding a PCX picture as its bytes arrive. Rows are decoded as soon as
// the data holds them, through a reader opened over a stream that stands in
// for the rest of the file; a picture whose colours end the file (8 bits)
// waits for its last byte, and a file found damaged fails however far it got.

#include "PictureDecoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "DcxContainer.h"
#include "MemoryStream.h"
#include "PcxFormat.h"
#include "RowSize.h"
#include "TarnStream.h"
#include "Wording.h"

namespace pixbufloader {

namespace {

constexpr int32_t kRecognised = 2;
// A version-5 file's colours are read from offset 16 on, 768 bytes.
constexpr int64_t kPaletteReadEnd = PcxHeader::kPaletteOffset + pcxformat::kColorMapBytes;
// What the reader's stream reports as its size before the file has ended.
constexpr int64_t kUnknownSize = std::numeric_limits<int32_t>::max();

}  // namespace

// The page as the reader sees it: the bytes that have arrived, and beyond
// them, until the file has ended, zeros to a size no file reaches. Rows are
// decoded only where the data holds them with room to spare for the reader's
// read-ahead, so the zeros reach no row that is kept; a read that reaches
// them anyway is noted, and the rows are then decoded again once the file
// is whole.
class PageStream : public TarnStream {
public:
    PageStream(const std::vector<uint8_t>& bytes, int64_t offset, int64_t length, bool exact)
        : bytes_(bytes), offset_(offset), length_(length), exact_(exact) {}
    virtual ~PageStream() = default;
    TARN_DELETING_SLOT(PageStream)

    void setLength(int64_t length) { length_ = length; }
    // The file has ended: what lies past the page is no longer to come.
    void setEnded() { ended_ = true; }
    int64_t position() const { return position_; }
    bool starved() const { return starved_; }

    int32_t open(int32_t) override {
        position_ = 0;
        return 1;
    }
    int32_t read(void* buffer, int32_t count) override {
        if (count <= 0) {
            return 0;
        }
        const int64_t size = exact_ ? length_ : kUnknownSize;
        const int64_t wanted = std::min<int64_t>(count, std::max<int64_t>(size - position_, 0));
        const int64_t real = std::clamp<int64_t>(length_ - position_, 0, wanted);
        if (real > 0) {
            std::memcpy(buffer, bytes_.data() + offset_ + position_, static_cast<std::size_t>(real));
        }
        if (wanted > real) {
            std::memset(static_cast<uint8_t*>(buffer) + real, 0, static_cast<std::size_t>(wanted - real));
            starved_ = starved_ || !ended_;
        }
        position_ += wanted;
        return static_cast<int32_t>(wanted);
    }
    int32_t seek(int32_t offset, int32_t origin) override {
        const int64_t size = exact_ ? length_ : kUnknownSize;
        const int64_t target = (origin == 2 ? size : 0) + offset;
        if ((origin != 0 && origin != 2) || target < 0) {
            return -1;
        }
        position_ = target;
        return static_cast<int32_t>(target);
    }
    void close() override {}

private:
    const std::vector<uint8_t>& bytes_;
    int64_t offset_;
    int64_t length_;  // of the page's bytes that have arrived
    bool exact_;
    bool ended_ = false;
    int64_t position_ = 0;
    bool starved_ = false;
};

PictureDecoder::PictureDecoder(TarnFileAnalyzer& analyzer, PictureTarget& target)
    : analyzer_(analyzer), target_(target) {}

PictureDecoder::~PictureDecoder() {
    session_.close();
    stream_.reset();
}

void PictureDecoder::reserve(std::size_t bytes) { bytes_.reserve(bytes); }

bool PictureDecoder::fail(Failure failure, std::string error) {
    stage_ = Stage::Failed;
    failure_ = failure;
    error_ = std::move(error);
    session_.close();
    return false;
}

bool PictureDecoder::feed(const uint8_t* data, std::size_t count) {
    if (stage_ == Stage::Failed) {
        return false;
    }
    if (static_cast<int64_t>(bytes_.size() + count) > hostkit::kLargestStreamFile) {
        return fail(Failure::Corrupt, "file too large: more than " + std::to_string(hostkit::kLargestStreamFile) +
                                          " bytes, the reader takes at most 2 GiB");
    }
    bytes_.insert(bytes_.end(), data, data + count);
    if (stream_ != nullptr) {
        stream_->setLength(pageAvailable());
    }
    return advance(false);
}

bool PictureDecoder::finish() {
    if (stage_ == Stage::Failed) {
        return false;
    }
    if (facts_.pages > 0) {
        // Pages past what had arrived are checked now that the size is known.
        const hostkit::DcxDirectory directory =
            hostkit::parseDcxDirectory(bytes_.data(), bytes_.size(), static_cast<int64_t>(bytes_.size()));
        if (!directory.error.empty()) {
            return fail(Failure::Corrupt, directory.error);
        }
    }
    if (stream_ != nullptr) {
        stream_->setLength(pageAvailable());
        stream_->setEnded();
    }
    if (!advance(true)) {
        return false;
    }
    if (stage_ != Stage::Done) {
        return fail(Failure::Corrupt, "the file ends before its picture");
    }
    return true;
}

int64_t PictureDecoder::pageLength() const {
    const int64_t end = pageEnd_ < 0 ? static_cast<int64_t>(bytes_.size()) : pageEnd_;
    return end - pageOffset_;
}

int64_t PictureDecoder::pageAvailable() const {
    return std::clamp<int64_t>(static_cast<int64_t>(bytes_.size()) - pageOffset_, 0, pageLength());
}

hostkit::FileFacts PictureDecoder::pageFacts() const {
    return hostkit::factsOfBytes(bytes_.data() + pageOffset_, pageAvailable());
}

bool PictureDecoder::advance(bool final) {
    if (stage_ == Stage::Container && !readContainer(final)) {
        return stage_ != Stage::Failed;
    }
    if (stage_ == Stage::Header && !readHeader(final)) {
        return stage_ != Stage::Failed;
    }
    if (stage_ == Stage::Rows) {
        return decodeRows(final);
    }
    return stage_ != Stage::Failed;
}

// True once the page is known.
bool PictureDecoder::readContainer(bool final) {
    const std::size_t have = bytes_.size();
    if (have < hostkit::kDcxMagicBytes && !final) {
        return false;
    }
    if (!hostkit::startsLikeDcx(bytes_.data(), have)) {
        stage_ = Stage::Header;
        return true;
    }
    // The directory ends with a 0; until it has come, or the file has ended,
    // there is nothing to say about it.
    bool ended = false;
    for (std::size_t at = hostkit::kDcxMagicBytes; at + 4 <= have && at + 4 <= hostkit::kDcxDirectoryBytes;
         at += 4) {
        if (bytes_[at] == 0 && bytes_[at + 1] == 0 && bytes_[at + 2] == 0 && bytes_[at + 3] == 0) {
            ended = true;
            break;
        }
    }
    if (!ended && !final && have < hostkit::kDcxDirectoryBytes) {
        return false;
    }
    // Pages beyond what has arrived are checked against the file's size
    // when it has ended.
    const int64_t size = final ? static_cast<int64_t>(have) : std::numeric_limits<int64_t>::max();
    const hostkit::DcxDirectory directory = hostkit::parseDcxDirectory(bytes_.data(), have, size);
    if (!directory.error.empty()) {
        return fail(Failure::Corrupt, directory.error);
    }
    pageOffset_ = directory.pages[0].offset;
    pageEnd_ = directory.pages.size() > 1 ? directory.pages[1].offset : -1;
    facts_.pages = static_cast<int32_t>(directory.pages.size());
    stage_ = Stage::Header;
    return true;
}

// True once the rows can start.
bool PictureDecoder::readHeader(bool final) {
    const int64_t available = pageAvailable();
    const bool pageWhole = final || (pageEnd_ >= 0 && static_cast<int64_t>(bytes_.size()) >= pageEnd_);
    if (available < PcxHeader::kSize && !pageWhole) {
        return false;
    }
    const hostkit::FileFacts facts = pageFacts();
    hostkit::MemoryStream probe(std::vector<uint8_t>(facts.head, facts.head + std::min<int64_t>(available, 4)),
                                false);
    if (analyzer_.identify(&probe, nullptr) != kRecognised && !hostkit::recognisedButForVersion(analyzer_, facts)) {
        return fail(Failure::UnknownType, hostkit::explainUnrecognised(facts));
    }
    if (available < PcxHeader::kSize) {
        return fail(Failure::Corrupt, hostkit::explainRefused(facts));
    }
    header_ = facts.header();
    const int64_t width = static_cast<int64_t>(header_.xMax) - header_.xMin + 1;
    const int64_t height = static_cast<int64_t>(header_.yMax) - header_.yMin + 1;
    const PcxLayout layout = classifyPcxLayout(header_.bitsPerPlane, header_.planes);
    if (width <= 0 || height <= 0 || layout == PcxLayout::Unsupported) {
        return fail(Failure::Corrupt, hostkit::explainRefused(facts));
    }
    if (layout == PcxLayout::EmptyRows) {
        return fail(Failure::Corrupt, "unsupported layout: " +
                                          hostkit::describeLayout(header_.bitsPerPlane, header_.planes) +
                                          " holds no pixels to show");
    }
    const int64_t needed = pcxPixelBytes(width, header_.bitsPerPlane);
    if (header_.bytesPerLine < needed) {
        return fail(Failure::Corrupt, "header invalid: " + hostkit::shortLinesWords(header_.bytesPerLine, needed));
    }
    facts_.width = static_cast<int32_t>(width);
    facts_.height = static_cast<int32_t>(height);
    if (header_.hDpi > 0 && header_.vDpi > 0) {
        facts_.xDpi = header_.hDpi;
        facts_.yDpi = header_.vDpi;
    }
    {
        Failure failure = Failure::None;
        std::string error;
        if (!target_.fits(facts_, failure, error)) {
            return fail(failure == Failure::None ? Failure::NoMemory : failure, error);
        }
    }
    eightBit_ = layout == PcxLayout::Indexed8;
    const PcxLineSplit split = pcxLineSplit(facts_.width, header_.bitsPerPlane, header_.planes, header_.bytesPerLine);
    lines_ = hostkit::ScanLineWalk(split.rowBytes, split.skipBytes);
    const int64_t lineBytes = hostkit::scanLineBytes(header_);
    // Room for the reader's read-ahead (four scan lines, at least 4 KiB), twice.
    lookahead_ = 2 * std::max<int64_t>(4096, 4 * lineBytes);
    if (pageWhole) {
        return startRows(true);
    }
    // Colours that end the file, or a version-5 table not yet whole, wait.
    if (eightBit_ || (header_.version == pcxformat::kVersionWithPalette && available < kPaletteReadEnd)) {
        return false;
    }
    return startRows(false);
}

std::string PictureDecoder::checkData(bool final) const {
    const uint64_t height = static_cast<uint64_t>(facts_.height);
    if (lines_.firstLostRun() >= 0 && static_cast<uint64_t>(lines_.firstLostRun()) < height) {
        return "damaged: " + hostkit::lostRunWords(lines_.firstLostRun());
    }
    if (final && static_cast<uint64_t>(lines_.wholeLines()) < height) {
        const uint64_t lineBytes = static_cast<uint64_t>(hostkit::scanLineBytes(header_));
        const uint64_t needed = height * lineBytes;
        const uint64_t decoded = std::min(decoded_.decodedBytes(), needed);
        return "damaged: " + hostkit::shortDataWords(decoded / lineBytes, height, needed - decoded);
    }
    return "";
}

// Feeds the image data that has arrived to the walks that count its lines.
void PictureDecoder::walkData() {
    int64_t end = pageAvailable();
    if (eightBit_) {
        const hostkit::ImageDataRange range = hostkit::imageDataRange(header_, pageLength());
        end = range.offset + range.length;
    }
    const int64_t from = std::max<int64_t>(PcxHeader::kSize, walked_);
    if (end > from) {
        const uint8_t* data = bytes_.data() + pageOffset_ + from;
        lines_.feed(data, static_cast<std::size_t>(end - from));
        decoded_.feed(data, static_cast<std::size_t>(end - from));
        walked_ = end;
    }
}

bool PictureDecoder::startRows(bool exact) {
    exact_ = exact;
    stream_ = std::make_unique<PageStream>(bytes_, pageOffset_, pageAvailable(), exact);
    const hostkit::ImageSession::Opened opened = session_.open(analyzer_, *stream_);
    if (opened == hostkit::ImageSession::Opened::NoReader) {
        return fail(Failure::NoMemory, "the reader module could not make a reader (out of memory)");
    }
    if (opened != hostkit::ImageSession::Opened::Yes) {
        return fail(Failure::Corrupt, hostkit::explainRefused(pageFacts()));
    }
    if (!session_.readAttributes()) {
        return fail(Failure::Corrupt, "the reader does not report the image's size and sample layout");
    }
    const hostkit::ImageAttributes& a = session_.attributes();
    if (a.width != facts_.width || a.height != facts_.height) {
        return fail(Failure::Corrupt, "the reader reports a size of " + std::to_string(a.width) + " x " +
                                          std::to_string(a.height));
    }
    if (a.photometric == kPhotometricBlackIsZero && a.bitsPerSample == 1 && a.samplesPerPixel == 1) {
        colours_ = Colours::Mono;
    } else if (a.photometric == kPhotometricRgb && a.bitsPerSample == 8 && a.samplesPerPixel == 3) {
        colours_ = Colours::Rgb;
    } else if (a.photometric == kPhotometricPalette && a.bitsPerSample == 8 && a.samplesPerPixel == 1 &&
               a.colorMap != nullptr) {
        colours_ = Colours::Indexed;
        std::memcpy(paletteCopy_, a.colorMap, sizeof paletteCopy_);
        const int32_t colors = 1 << (header_.bitsPerPlane * header_.planes);
        switch (hostkit::shownPaletteSource(pageFacts(), colors)) {
            case hostkit::PaletteSource::Header:
                std::memcpy(paletteCopy_, bytes_.data() + pageOffset_ + PcxHeader::kPaletteOffset,
                            pcxformat::kHeaderPaletteBytes);
                break;
            case hostkit::PaletteSource::Trailer:
                if (exact) {
                    std::memcpy(paletteCopy_, bytes_.data() + pageOffset_ + pageLength() - pcxformat::kColorMapBytes,
                                sizeof paletteCopy_);
                }
                break;
            case hostkit::PaletteSource::Module: break;
        }
        palette_ = paletteCopy_;
    } else {
        return fail(Failure::Corrupt, "the reader reports rows this loader cannot take (photometric " +
                                          std::to_string(a.photometric) + ", " + std::to_string(a.bitsPerSample) +
                                          " bits x " + std::to_string(a.samplesPerPixel) + " samples)");
    }
    if (exact) {
        // The whole page is here: a damaged one fails before anything is allocated.
        walkData();
        const std::string damage = checkData(true);
        if (!damage.empty()) {
            return fail(Failure::Corrupt, damage);
        }
    }
    row_.assign(session_.rowBytes(), 0);
    buildTables();
    Failure failure = Failure::None;
    std::string error;
    pixels_ = target_.prepare(facts_, rowStride_, failure, error);
    if (pixels_ == nullptr) {
        return fail(failure == Failure::None ? Failure::NoMemory : failure, error);
    }
    stage_ = Stage::Rows;
    return true;
}

void PictureDecoder::convertRow(const uint8_t* row, uint8_t* out) const {
    const int32_t width = facts_.width;
    switch (colours_) {
        case Colours::Mono: {
            // Eight pixels a byte, from a table of their 24 bytes.
            const int32_t whole = width / 8;
            for (int32_t i = 0; i < whole; ++i) {
                std::memcpy(out + 24 * i, monoTable_[row[i]], 24);
            }
            std::memcpy(out + 24 * whole, monoTable_[whole < (width + 7) / 8 ? row[whole] : 0],
                        static_cast<std::size_t>(width - 8 * whole) * 3);
            break;
        }
        case Colours::Indexed:
            // Each pixel stores four bytes, the fourth overwritten by the next
            // pixel's; the last stores its three.
            for (int32_t x = 0; x + 1 < width; ++x) {
                std::memcpy(out + 3 * x, &palette32_[row[x]], 4);
            }
            std::memcpy(out + 3 * (width - 1), &palette32_[row[width - 1]], 3);
            break;
        case Colours::Rgb: std::memcpy(out, row, static_cast<std::size_t>(width) * 3); break;
    }
}

void PictureDecoder::buildTables() {
    for (int b = 0; b < 256; ++b) {
        for (int bit = 0; bit < 8; ++bit) {
            std::memset(monoTable_[b] + 3 * bit, ((b >> (7 - bit)) & 1) != 0 ? 255 : 0, 3);
        }
    }
    if (palette_ != nullptr) {
        for (int i = 0; i < 256; ++i) {
            uint8_t entry[4] = {palette_[3 * i], palette_[3 * i + 1], palette_[3 * i + 2], 0};
            std::memcpy(&palette32_[i], entry, 4);
        }
    }
}

bool PictureDecoder::decodeRows(bool final) {
    walkData();
    const std::string damage = checkData(final);
    if (!damage.empty()) {
        return fail(Failure::Corrupt, damage);
    }
    const int32_t first = rowsDone_;
    const int64_t whole = std::min<int64_t>(lines_.wholeLines(), facts_.height);
    const int64_t available = pageAvailable();
    const auto mayDecode = [&] {
        return final || exact_ || (!stream_->starved() && stream_->position() + lookahead_ <= available);
    };
    while (rowsDone_ < whole && mayDecode()) {
        if (!session_.readRow(rowsDone_, row_.data())) {
            return fail(Failure::Corrupt, "the reader failed on row " + std::to_string(rowsDone_));
        }
        convertRow(row_.data(), pixels_ + static_cast<std::size_t>(rowsDone_) * rowStride_);
        ++rowsDone_;
    }
    if (stream_->starved() && !exact_) {
        // A read reached past what had arrived, so rows from there on may
        // be wrong: once the file is whole every row is decoded again.
        return final ? restartExact() : true;
    }
    if (rowsDone_ > first) {
        target_.rowsDone(first, rowsDone_ - first);
    }
    if (rowsDone_ == facts_.height) {
        stage_ = Stage::Done;
        session_.close();
    }
    return true;
}

bool PictureDecoder::restartExact() {
    session_.close();
    stream_ = std::make_unique<PageStream>(bytes_, pageOffset_, pageAvailable(), true);
    if (session_.open(analyzer_, *stream_) != hostkit::ImageSession::Opened::Yes || !session_.readAttributes()) {
        return fail(Failure::Corrupt, hostkit::explainRefused(pageFacts()));
    }
    exact_ = true;
    for (int32_t y = 0; y < facts_.height; ++y) {
        if (!session_.readRow(y, row_.data())) {
            return fail(Failure::Corrupt, "the reader failed on row " + std::to_string(y));
        }
        convertRow(row_.data(), pixels_ + static_cast<std::size_t>(y) * rowStride_);
    }
    rowsDone_ = facts_.height;
    target_.rowsDone(0, facts_.height);
    stage_ = Stage::Done;
    session_.close();
    return true;
}

}  // namespace pixbufloader
