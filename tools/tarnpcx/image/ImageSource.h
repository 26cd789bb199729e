#ifndef TARNPCX_TOOL_IMAGE_SOURCE_H
#define TARNPCX_TOOL_IMAGE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "image/HeaderDiagnosis.h"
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

// Which colours a picture is shown with. The module gives files of versions
// other than 5 its built-in 16 colours; a version-2 file's header holds the
// file's own, which every other reader shows, so Auto takes those when the
// table is not all zero.
enum class PaletteChoice { Auto, BuiltIn };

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
    OpenOutcome open(TarnFileAnalyzer& analyzer, const InputFile& input, int64_t offset, int64_t length,
                     PaletteChoice palette = PaletteChoice::Auto);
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
    int32_t colours() const { return colours_; }
    // The module's 768 bytes of red, green, blue; null when the image has none.
    const uint8_t* colorMap() const { return session_.attributes().colorMap; }
    // The `colours` entries the picture is shown with: the module's, or the
    // header's table (see PaletteChoice).
    const uint8_t* palette() const { return usesHeaderPalette_ ? facts_.head + PcxHeader::kPaletteOffset : colorMap(); }
    bool usesHeaderPalette() const { return usesHeaderPalette_; }
    // The analyzer did not recognise the file for its version byte alone,
    // and the reader opened it anyway.
    bool openedDespiteVersion() const { return openedDespiteVersion_; }
    // Bytes one readRow writes.
    std::size_t rowBytes() const { return session_.rowBytes(); }

    bool readRow(int32_t y, uint8_t* row) { return session_.readRow(y, row); }

private:
    bool readAttributes();
    bool recognisedButForVersion(TarnFileAnalyzer& analyzer) const;
    void choosePalette(PaletteChoice choice);
    OpenOutcome failWith(OpenOutcome outcome, std::string message);

    FileFacts facts_;
    std::unique_ptr<TarnStream> stream_;
    // Declared after the stream: the reader closes it when destroyed.
    hostkit::ImageSession session_;
    std::string error_;
    RowKind rowKind_ = RowKind::NoPixels;
    int32_t colours_ = 0;
    bool usesHeaderPalette_ = false;
    bool openedDespiteVersion_ = false;
};

}  // namespace tarnpcx

#endif
