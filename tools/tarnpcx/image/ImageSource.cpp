// A PCX picture opened through the module as a host opens it, with the
// colours it is shown with chosen.

#include "image/ImageSource.h"

#include <algorithm>
#include <vector>

#include "image/TrailedStream.h"
#include "PcxFormat.h"

namespace tarnpcx {

namespace {

// Opens a PCX picture in stages: gather the facts, make a stream over the byte range, have the
// analyzer identify it, let the session open a reader, check the row layout, then pick the
// palette. Later stages lean on what earlier ones stored, facts_ above all, which also words the
// refusals. A failing stage goes through failWith, which keeps the message and closes the session.
// The session's reader uses stream_, so the session is closed before the stream is replaced or
// dropped.
constexpr int32_t kRecognised = 2;
using pcxformat::kColorMapBytes;
using pcxformat::kTrailerBytes;
using pcxformat::kTrailerMarker;

// A trailer whose table is a ramp of greys, so that the indices still show
// the picture's shapes.
std::vector<uint8_t> greyRampTrailer() {
    std::vector<uint8_t> trailer(static_cast<std::size_t>(kTrailerBytes));
    trailer[0] = kTrailerMarker;
    // Entry i fills bytes 1 + 3i to 3 + 3i, after the marker at 0; entry 255 ends at byte 768, so
    // the trailer needs 769 bytes.
    for (std::size_t i = 0; i < 256; ++i) {
        trailer[1 + 3 * i] = trailer[2 + 3 * i] = trailer[3 + 3 * i] = static_cast<uint8_t>(i);
    }
    return trailer;
}

}  // namespace

ImageSource::~ImageSource() {
    session_.close();
    stream_.reset();
}

OpenOutcome ImageSource::failWith(OpenOutcome outcome, std::string message) {
    // The message arrives by value, so open can pass error_ itself: the copy is made before this
    // assignment.
    error_ = std::move(message);
    session_.close();
    return outcome;
}

OpenOutcome ImageSource::open(TarnFileAnalyzer& analyzer, const InputFile& input, int64_t offset, int64_t length,
                               PaletteChoice palette, bool standIn) {
    facts_ = gatherFileFacts(input, offset, length);
    std::string streamError;
    stream_ = input.stream(offset, length, streamError);
    if (stream_ == nullptr) {
        return failWith(OpenOutcome::Unreadable, streamError);
    }
    if (analyzer.identify(stream_.get(), nullptr) != kRecognised) {
        // An objection to the version byte alone is not final. The reader still gets its try, and
        // the flag makes a refusal by it come back as NotRecognised.
        if (!recognisedButForVersion(analyzer)) {
            return failWith(OpenOutcome::NotRecognised, explainUnrecognised(facts_));
        }
        unrecognisedForVersion_ = true;
        // identify read from the stream, which the reader's open starts again.
    }
    hostkit::ImageSession::Opened opened = session_.open(analyzer, *stream_);
    // The ramp is tried only after the reader has refused the bytes as they are, so a picture it
    // accepts unaided keeps its own colours.
    if (opened == hostkit::ImageSession::Opened::Refused && standIn && lacksTrailer()) {
        session_.close();  // before the stream it reads goes
        stream_ = input.stream(offset, length, streamError);
        if (stream_ == nullptr) {
            return failWith(OpenOutcome::Unreadable, streamError);
        }
        stream_ = StreamPointer(new TrailedStream(std::move(stream_), length, greyRampTrailer()));
        opened = session_.open(analyzer, *stream_);
        // Set only if the second open succeeds, since streamSize then counts the ramp's bytes as
        // well.
        standInTrailer_ = opened == hostkit::ImageSession::Opened::Yes;
    }
    if (opened == hostkit::ImageSession::Opened::NoReader) {
        return failWith(OpenOutcome::Refused, "the reader module could not make a reader (out of memory)");
    }
    if (opened != hostkit::ImageSession::Opened::Yes) {
        // The reader takes the version the analyzer objects to, so a refusal
        // has another cause: name that one.
        return failWith(unrecognisedForVersion_ ? OpenOutcome::NotRecognised : OpenOutcome::Refused,
                        explainRefused(facts_));
    }
    if (!readAttributes()) {
        return failWith(OpenOutcome::Refused, error_);
    }
    // Has to follow readAttributes, which sets the rowKind_ and colors_ that the choice depends
    // on.
    choosePalette(palette, input, offset, length);
    opened_ = true;
    return OpenOutcome::Opened;
}

// An 8-bit picture, whole in its header, whose file does not end with the
// 256-colour trailer.
bool ImageSource::lacksTrailer() const {
    const PcxHeader header = facts_.header();
    return facts_.size >= PcxHeader::kSize && facts_.trailerMarker != kTrailerMarker &&
           classifyPcxLayout(header.bitsPerPlane, header.planes) == PcxLayout::Indexed8;
}

int64_t ImageSource::streamSize() const { return facts_.size + (standInTrailer_ ? kTrailerBytes : 0); }

bool ImageSource::recognisedButForVersion(TarnFileAnalyzer& analyzer) const {
    return hostkit::recognisedButForVersion(analyzer, facts_);
}

void ImageSource::choosePalette(PaletteChoice choice, const InputFile& input, int64_t offset, int64_t length) {
    paletteSource_ = PaletteSource::Module;
    if (choice != PaletteChoice::Auto || rowKind_ != RowKind::Indexed) {
        return;
    }
    const PaletteSource source = hostkit::shownPaletteSource(facts_, colors_);
    if (source == PaletteSource::Trailer) {
        std::vector<uint8_t> trailer(kColorMapBytes);
        // The table is the last kColorMapBytes of the range. On a short read the source stays
        // Module, so palette() never hands out a partly filled table.
        if (input.readAt(offset + length - kColorMapBytes, trailer.data(), trailer.size()) == trailer.size()) {
            trailer_ = std::move(trailer);
            paletteSource_ = PaletteSource::Trailer;
        }
        return;
    }
    paletteSource_ = source;
}

const uint8_t* ImageSource::palette() const {
    // Header and Trailer point into this object's own facts_ and trailer_, so those pointers last
    // no longer than it does. Module falls through to the reader's map, which may be null.
    switch (paletteSource_) {
        case PaletteSource::Header: return facts_.head + PcxHeader::kPaletteOffset;
        case PaletteSource::Trailer: return trailer_.data();
        case PaletteSource::Module: break;
    }
    return colorMap();
}

bool ImageSource::readAttributes() {
    if (!session_.readAttributes()) {
        error_ = "the reader does not report the image's size and sample layout";
        return false;
    }
    const ImageAttributes& a = session_.attributes();
    const int64_t width = a.width, height = a.height, bits = a.bitsPerSample, samples = a.samplesPerPixel;
    const int64_t photometric = a.photometric;

    const PcxHeader header = facts_.header();
    // 4 bits x 1 plane and 1 bit x 4 planes both give 16, and 8 x 1 gives 256. 8 x 3 gives 1 <<
    // 24, beyond the 256 that the Indexed test allows, but the Rgb test ignores this count.
    colors_ = 1 << (header.bitsPerPlane * header.planes);
    // Tested first, so zero bits means NoPixels whatever photometric says; the size check below
    // still applies to it.
    if (bits == 0) {
        rowKind_ = RowKind::NoPixels;
    } else if (photometric == kPhotometricBlackIsZero && bits == 1 && samples == 1) {
        rowKind_ = RowKind::Monochrome;
    } else if (photometric == kPhotometricRgb && bits == 8 && samples == 3) {
        rowKind_ = RowKind::Rgb;
    } else if (photometric == kPhotometricPalette && bits == 8 && samples == 1 && a.colorMap != nullptr && colors_ <= 256) {
        rowKind_ = RowKind::Indexed;
    } else {
        error_ = "the reader reports rows this tool cannot take (photometric " + std::to_string(photometric) +
                 ", " + std::to_string(bits) + " bits x " + std::to_string(samples) + " samples)";
        return false;
    }
    if (width <= 0 || height <= 0) {
        error_ = "header invalid: the reader reports a size of " + std::to_string(width) + " x " +
                 std::to_string(height);
        return false;
    }
    return true;
}

}  // namespace tarnpcx
