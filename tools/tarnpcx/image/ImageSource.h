#ifndef TARNPCX_TOOL_IMAGE_SOURCE_H
#define TARNPCX_TOOL_IMAGE_SOURCE_H

// One PCX picture read through the module's analyzer and reader.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/HeaderDiagnosis.h"
#include "image/PaletteChoice.h"
#include "ImageSession.h"
#include "input/InputFile.h"
#include "TarnFileAnalyzer.h"

namespace tarnpcx {

// What the rows hold, from the reader's attributes.
enum class RowKind {
    Monochrome,  // packed bits, 0 black
    Indexed,     // one colour index per byte
    Rgb,         // red, green, blue per pixel
    NoPixels,    // the zero-plane layout: rows are empty
};

using ImageAttributes = hostkit::ImageAttributes;

enum class OpenOutcome { Unreadable, NotRecognised, Refused, Opened };

// Where the colours shown come from.
using hostkit::PaletteSource;

// One PCX image, opened through the module's analyzer and reader: a whole
// input, or one page of a DCX container in it.
class ImageSource {
public:
    ImageSource() = default;
    ~ImageSource();
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

    // The `length` bytes from `offset` of `input`, which must outlive this.
    // On anything but Opened, error() says why in one line.
    // With `standIn`, an 8-bit picture that lost its 256-colour trailer (the
    // commonest damage: a file cut short) is offered to the reader with a
    // grey ramp in its place, so that the rows its data holds can be had.
    OpenOutcome open(TarnFileAnalyzer& analyzer, const InputFile& input, int64_t offset, int64_t length,
                     PaletteChoice palette = PaletteChoice::Auto, bool standIn = false);
    // The whole input.
    OpenOutcome open(TarnFileAnalyzer& analyzer, const InputFile& input, PaletteChoice palette = PaletteChoice::Auto) {
        return open(analyzer, input, 0, input.size(), palette);
    }

    const std::string& error() const { return error_; }
    // For reports on an input that never got this far.
    void failWithoutInput(std::string message) { error_ = std::move(message); }
    const FileFacts& facts() const { return facts_; }
    const ImageAttributes& attributes() const { return session_.attributes(); }

    RowKind rowKind() const { return rowKind_; }
    // Entries of the colour map the indices use: 2 to the header's bits x planes.
    int32_t colors() const { return colors_; }
    // The module's 768 bytes of red, green, blue; null when the image has none.
    const uint8_t* colorMap() const { return session_.attributes().colorMap; }
    // The `colours` entries the picture is shown with: the module's, or the
    // file's own (see PaletteChoice).
    const uint8_t* palette() const;
    PaletteSource paletteSource() const { return paletteSource_; }
    // The analyzer objected to the file's version byte alone (whether or not
    // the reader then opened it).
    bool unrecognisedForVersion() const { return unrecognisedForVersion_; }
    bool openedDespiteVersion() const { return unrecognisedForVersion_ && opened_; }
    // The reader was given a stand-in for the picture's 256-colour trailer.
    bool standInTrailer() const { return standInTrailer_; }
    // The bytes the reader sees: the picture's, and the stand-in's.
    int64_t streamSize() const;
    // Bytes one readRow writes.
    std::size_t rowBytes() const { return session_.rowBytes(); }

    bool readRow(int32_t y, uint8_t* row) { return session_.readRow(y, row); }

private:
    bool readAttributes();
    bool recognisedButForVersion(TarnFileAnalyzer& analyzer) const;
    bool lacksTrailer() const;
    void choosePalette(PaletteChoice choice, const InputFile& input, int64_t offset, int64_t length);
    OpenOutcome failWith(OpenOutcome outcome, std::string message);

    FileFacts facts_;
    StreamPointer stream_;
    // Declared after the stream: the reader closes it when destroyed.
    hostkit::ImageSession session_;
    std::string error_;
    RowKind rowKind_ = RowKind::NoPixels;
    int32_t colors_ = 0;
    PaletteSource paletteSource_ = PaletteSource::Module;
    std::vector<uint8_t> trailer_;  // the file's 256-colour table, when shown
    bool unrecognisedForVersion_ = false;
    bool standInTrailer_ = false;
    bool opened_ = false;
};

}  // namespace tarnpcx

#endif
