// Converting one input: each picture opened, judged against its data, and
// written row by row to its output, or refused with the reason.

#include "commands/ConvertFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "PcxFormat.h"
#include "image/HeaderDiagnosis.h"
#include "input/LineCount.h"
#include "commands/PictureToPcx.h"
#include "input/PictureReader.h"
#include "input/Pictures.h"
#include "output/ImageWriter.h"
#include "output/console/Console.h"
#include "output/file/OutputTarget.h"
#include "output/file/SafeOutputFile.h"
#include "platform/Paths.h"
#include "text/Text.h"
#include "work/Interruption.h"
#include "work/ThreadBudget.h"

namespace tarnpcx {

namespace {

// What is wrong with an opened image, learnt from its header.
struct Soundness {
    std::string tooLarge;  // nothing is written: too many pixels
    std::string damage;    // the rows can be written, but not as the header says
};

Soundness checkSoundness(const ImageSource& image, uint64_t maxPixels) {
    Soundness sound;
    const int64_t width = image.attributes().width;
    const int64_t height = image.attributes().height;
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (maxPixels != 0 && pixels > maxPixels) {
        sound.tooLarge = std::to_string(width) + " x " + std::to_string(height) + " is " + std::to_string(pixels) +
                         " pixels, more than the limit of " + std::to_string(maxPixels);
        return sound;
    }
    const PcxHeader header = image.facts().header();
    const int64_t neededPerLine = pcxPixelBytes(width, header.bitsPerPlane);
    if (header.bytesPerLine < neededPerLine) {
        sound.damage = "header invalid: " + plural(header.bytesPerLine, "byte", "bytes") + " per line cannot hold " +
                       std::to_string(width) + " pixels of " + plural(header.bitsPerPlane, "bit", "bits") + " (" +
                       std::to_string(neededPerLine) + " needed)";
    }
    return sound;
}

std::string endsEarly(int64_t rowsHeld, int64_t height) {
    return "damaged: the image data ends after " + std::to_string(rowsHeld) + " of " +
           plural(height, "scan line", "scan lines");
}

// Why --recover must not fill in the rest of a picture of `height` lines,
// `rowBytes` each written (width x samples), whose data holds `held` and
// which has `damage`; empty when it may. Lines too short for the width
// (`shortLines`) are filled in nearly whole, held or not.
std::vector<Failure> tooLittleHeld(int64_t held, int64_t height, int64_t rowBytes, bool shortLines,
                                   int64_t pictureBytes, const std::string& damage) {
    const int64_t filled = shortLines ? height : height - held;
    const bool fewMissing = !shortLines && filled <= kMostFilledPerHeld * held;
    // Compared as a quotient: a line's bytes times the lines pass 64 bits.
    if (fewMissing || filled <= kMostFilledPerFileByte * pictureBytes / std::max<int64_t>(rowBytes, 1)) {
        return {};
    }
    return {{FailureKind::TooLittleHeld, damage,
             std::to_string(kMostFilledPerHeld) + " missing scan lines for each one the data holds, or " +
                 std::to_string(kMostFilledPerFileByte) + " decoded bytes for each byte of the file"}};
}

// Scan lines are counted from 1 here, as a user counts them.
std::string lostRun(int64_t line) {
    return "damaged: a run starts in the padding of scan line " + std::to_string(line + 1) +
           " and goes on into the next; the reader drops it whole, so every later line is shifted";
}

const char* const kStandInTrailer = "256-colour palette missing: a grey ramp stands in for it";

// What is wrong with an opened picture: from its header, then from the
// count of the scan lines its data holds.
class PictureJudge {
public:
    PictureJudge(const ImageSource& image, bool recover, uint64_t maxPixels)
        : image_(image), recover_(recover), sound_(checkSoundness(image, maxPixels)) {}

    // Why nothing is written, known from the header alone.
    std::optional<Failure> headerRefusal() const {
        if (image_.rowKind() == RowKind::NoPixels) {
            const PcxHeader header = image_.facts().header();
            return Failure{FailureKind::NoPixels, describeLayout(header.bitsPerPlane, header.planes)};
        }
        if (!sound_.tooLarge.empty()) {
            return Failure{FailureKind::TooLarge, sound_.tooLarge};
        }
        return std::nullopt;
    }
    // The header's lines are too short for its width.
    bool shortLines() const { return !sound_.damage.empty(); }
    // Whether damage is known before the count: then nothing may go where
    // it could not be taken back before the count has ended.
    bool damageKnownEarly() const { return shortLines() || (image_.standInTrailer() && !recover_); }

    // Starts counting the data's scan lines, beside the rows when `concurrent`.
    LineCount& count(const InputFile& input, const Picture& picture, bool concurrent) {
        lines_.emplace(input, picture.offset, image_.facts().header(), image_.streamSize(), height(), concurrent);
        return *lines_;
    }

    // Every way the picture falls short of its header, known once the count
    // ends, in the words of what this run does with it.
    std::string damage() { return describe(recover_); }

    // The same, with a lost trailer told as the reader's reason (`recovering`
    // false) or as the grey ramp that stands in for it.
    std::string describe(bool recovering) {
        const ScanLineCount& counted = lines_->result();
        std::string text = sound_.damage.empty() && counted.wholeLines < height()
                               ? endsEarly(counted.wholeLines, height())
                               : sound_.damage;
        const auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
        if (counted.firstLostRun >= 0) {
            add(lostRun(counted.firstLostRun));
        }
        if (image_.standInTrailer()) {
            // Without --recover nothing stands in: the reader's reason stands.
            add(recovering ? kStandInTrailer : explainRefused(image_.facts()));
        }
        return text;
    }

    // Why the picture must not be written, once the count has ended: it
    // could not be read, it holds too little even for --recover, or it is
    // damaged and --recover was not asked for (then the hint says it).
    std::vector<Failure> judge() {
        const ScanLineCount& counted = lines_->result();
        if (!counted.readError.empty()) {
            return {{FailureKind::ReadFailed, counted.readError}};
        }
        const std::string text = damage();
        if (text.empty()) {
            return {};
        }
        std::vector<Failure> refused = tooLittleHeld(counted.wholeLines, height(),
                                                     static_cast<int64_t>(image_.rowBytes()), shortLines(),
                                                     image_.facts().size, text);
        if (!refused.empty() || recover_) {
            return refused;
        }
        return {{FailureKind::Damaged, text}};
    }

private:
    int64_t height() const { return image_.attributes().height; }

    const ImageSource& image_;
    bool recover_;
    Soundness sound_;
    std::optional<LineCount> lines_;
};

}  // namespace

PageVerdict checkPage(const ImageSource& image, const InputFile& input, const Picture& picture, bool recover,
                      uint64_t maxPixels) {
    PictureJudge judge(image, recover, maxPixels);
    if (std::optional<Failure> refused = judge.headerRefusal()) {
        return {{std::move(*refused)}, ""};
    }
    judge.count(input, picture, false);
    return {judge.judge(), judge.describe(false)};
}

namespace {

// What became of one picture: written or not, and what went wrong.
struct PictureOutcome {
    bool written = false;
    std::vector<Failure> failures;  // at most one
};

PictureOutcome failed(FailureKind kind, std::string detail = "", std::string subject = "") {
    return {false, {Failure{kind, std::move(detail), std::move(subject)}}};
}

// Inches to metres, rounded, for pHYs.
uint32_t perMetre(int32_t perInch) { return static_cast<uint32_t>((perInch * 10000 + 127) / 254); }

// The picture as the writers take it: its rows as the image gives them,
// and what of its header each format keeps.
OutputPicture outputPictureOf(const ImageSource& image) {
    OutputPicture picture;
    RowLayout& layout = picture.rows;
    layout.width = static_cast<uint32_t>(image.attributes().width);
    layout.height = static_cast<uint32_t>(image.attributes().height);
    switch (image.rowKind()) {
        case RowKind::Monochrome:
            layout.rows = RowLayout::Rows::Bits;
            break;
        case RowKind::Indexed:
            layout.rows = RowLayout::Rows::Indices;
            layout.colors = image.colors();
            layout.palette = image.palette();
            break;
        case RowKind::Rgb:
        case RowKind::NoPixels:
            layout.rows = RowLayout::Rows::Rgb;
            break;
    }
    const PcxHeader header = image.facts().header();
    if (resolutionLooksReal(header.hDpi, header.vDpi)) {
        picture.pixelsPerMetreX = perMetre(header.hDpi);
        picture.pixelsPerMetreY = perMetre(header.vDpi);
    }
    // PCX: the layout of the file read, written the way every reader takes.
    PcxPicture& pcx = picture.pcx;
    pcx.width = layout.width;
    pcx.height = layout.height;
    pcx.layout = {header.bitsPerPlane, header.planes};
    if (header.hDpi > 0 && header.vDpi > 0) {
        pcx.hDpi = header.hDpi;
        pcx.vDpi = header.vDpi;
    }
    if (image.rowKind() == RowKind::Monochrome) {
        pcx.palette = {0, 0, 0, 255, 255, 255};
    } else if (image.rowKind() == RowKind::Indexed) {
        pcx.palette.assign(image.palette(), image.palette() + 3 * static_cast<std::size_t>(image.colors()));
    }
    // Readers differ on where the colours of up to 16 come from (the
    // header's table or a built-in one, by the version, and for 1 bit
    // the header or black and white): the same version and table show
    // the rewrite as each showed the file. A version the analyzer
    // declines becomes 5, with the colours the tool shows.
    if (header.bitsPerPlane * header.planes <= 4 && pcxformat::isRecognisedVersion(header.version)) {
        pcx.version = header.version;
        pcx.headerTable.assign(image.facts().head + PcxHeader::kPaletteOffset,
                               image.facts().head + PcxHeader::kPaletteOffset + pcxformat::kHeaderPaletteBytes);
    }
    return picture;
}

// Empty when every row was written; else why not. `judge` says, once the
// count has ended, why the picture must not be written (see convertPicture).
// `shortLines`: the header's scan lines are too short for its width.
std::vector<Failure> writePicture(ImageSource& image, std::FILE* file, const Conversion& conversion,
                                  const std::string& output, LineCount& lines,
                                  const std::function<std::vector<Failure>()>& judge, const FileThreads& threads,
                                  bool shortLines) {
    const std::string outputName = outputLabel(output);
    const auto writeFailed = [&](const ImageWriter& writer) {
        return std::vector<Failure>{{FailureKind::WriteFailed, writer.error(), outputName}};
    };
    ImageWriter writer;
    if (!writer.begin(file, conversion.format, outputPictureOf(image), conversion.png, threads)) {
        return writeFailed(writer);
    }
    // Rows are decoded straight into the writer's band, except where a
    // scan line is too short for the width: the reader leaves the rest of
    // the row as it was, so those rows go through one zeroed once, and
    // those pixels come out 0.
    const bool direct = !shortLines && writer.rowBytes() == image.rowBytes();
    std::vector<uint8_t> own(direct ? 0 : image.rowBytes(), 0);
    const auto height = static_cast<int32_t>(image.attributes().height);
    int64_t rowsHeld = height;
    for (int32_t y = 0; y < height; ++y) {
        if (y == 0) {
            holdForTest("rows");
        }
        if (interruptionRequested()) {
            return {{FailureKind::Interrupted}};
        }
        if (y < rowsHeld && !lines.holds(y)) {
            std::vector<Failure> stop = judge();
            if (!stop.empty()) {
                return stop;
            }
            rowsHeld = lines.result().wholeLines;
        }
        uint8_t* const row = direct ? writer.nextRow() : own.data();
        if (row == nullptr) {
            return writeFailed(writer);
        }
        if (y >= rowsHeld) {
            // Past the end of the data the reader repeats stale bytes; what
            // is not in the file comes out as colour 0 instead.
            std::memset(row, 0, image.rowBytes());
        } else if (!image.readRow(y, row)) {
            return {{FailureKind::ReaderFailed, std::to_string(y)}};
        }
        if (!(direct ? writer.putRow() : writer.writeRow(row))) {
            return writeFailed(writer);
        }
    }
    if (!writer.finish()) {
        return writeFailed(writer);
    }
    return {};
}

// Why a picture must not go to `output`, found before it is decoded.
std::optional<PictureOutcome> refusedOutput(const Conversion& conversion, const std::string& output) {
    OutputRefusal refusal = refuseOutput(conversion.input, output, conversion.replace);
    switch (refusal.kind) {
        case OutputRefusal::Kind::None: break;
        case OutputRefusal::Kind::IsInput: return failed(FailureKind::OutputIsInput, "", output);
        case OutputRefusal::Kind::IsFolder: return failed(FailureKind::OutputIsFolder, "", output);
        case OutputRefusal::Kind::Exists: return failed(FailureKind::OutputExists, "", output);
        case OutputRefusal::Kind::Unusable: return failed(FailureKind::OutputFailed, std::move(refusal.error));
    }
    return std::nullopt;
}

// One picture of the input, written to `output`.
PictureOutcome convertPicture(TarnFileAnalyzer& analyzer, const InputFile& input, const Picture& picture,
                              const Conversion& conversion, const std::string& output) {
    if (std::optional<PictureOutcome> refused = refusedOutput(conversion, output)) {
        return std::move(*refused);
    }
    ImageSource image;
    // Opened with a stand-in trailer even without --recover, to learn that
    // --recover would write the picture.
    switch (image.open(analyzer, input, picture.offset, picture.length, conversion.palette, true)) {
        case OpenOutcome::Opened: break;
        case OpenOutcome::Unreadable: return failed(FailureKind::Unreadable, image.error());
        case OpenOutcome::NotRecognised: {
            // Named as a picture but holding none: said so, not only that it is no PCX file.
            const std::string named = picture.page == 0 ? pictureNamedBy(conversion.input) : "";
            return failed(FailureKind::NotRecognised, named.empty() ? image.error() : notThePicture(named, input.size()));
        }
        case OpenOutcome::Refused: return failed(FailureKind::Refused, image.error());
    }
    PictureJudge verdict(image, conversion.recover, conversion.maxPixels);
    if (std::optional<Failure> refused = verdict.headerRefusal()) {
        return {false, {std::move(*refused)}};
    }
    // A header already found wanting is told before its rows are decoded,
    // and nothing goes to standard output before the count has ended: a
    // picture found damaged there could not be taken back.
    const FileThreads threads(conversion.threads, !verdict.damageKnownEarly() && output != "-");
    const bool concurrent = threads.lineCountAside();
    LineCount& lines = verdict.count(input, picture, concurrent);
    const auto judge = [&] { return verdict.judge(); };
    if (!concurrent) {
        std::vector<Failure> stop = judge();
        if (!stop.empty()) {
            return {false, std::move(stop)};
        }
    }
    OutputTarget target;
    if (!target.open(output)) {
        return failed(FailureKind::OutputFailed, target.error());
    }
    // A reader of standard output that has gone ends the run as SIGPIPE
    // would have, without a word.
    const auto brokenPipe = [&] {
        if (output != "-" || !standardOutputBroken()) {
            return false;
        }
        noteOutputError(EPIPE);
        return true;
    };
    PictureOutcome outcome{false, writePicture(image, target.stream(), conversion, output, lines, judge, threads,
                                                       verdict.shortLines())};
    if (!outcome.failures.empty()) {
        return brokenPipe() ? failed(FailureKind::Interrupted) : outcome;
    }
    // A count beside the rows learns of some damage only at its end.
    std::vector<Failure> stop = judge();
    if (!stop.empty()) {
        return {false, std::move(stop)};
    }
    if (!target.commit(conversion.replace)) {
        return failed(brokenPipe() || target.stopped() ? FailureKind::Interrupted : FailureKind::OutputFailed,
                      target.error());
    }
    outcome.written = true;
    // Known once the rows are written.
    const std::string damage = verdict.damage();
    if (!damage.empty()) {
        outcome.failures.push_back({FailureKind::Recovered, damage, outputLabel(output)});
    }
    return outcome;
}

// Why an option given serves nothing this input's task does; none when all serve it.
std::optional<PictureOutcome> refusedOption(const Conversion& conversion, InputKind kind, OutputFormat format) {
    const std::string refusal = optionServingNone(conversion.given, taskBit(convertTask(kind, format)));
    if (refusal.empty()) {
        return std::nullopt;
    }
    return failed(FailureKind::OptionServesNone, refusal);
}

// A PNG or netpbm input, written as PCX: to standard output (or a device)
// too, unless --format names another.
PictureOutcome convertPictureFile(const InputFile& input, const Conversion& conversion, const char* format) {
    const std::string& output = conversion.output;
    const bool stream = output == "-" || SafeOutputFile::isStream(output);
    if (conversion.format != OutputFormat::Pcx && (conversion.formatGiven || !stream)) {
        return failed(FailureKind::PictureToPcxOnly, format);
    }
    if (std::optional<PictureOutcome> refused = refusedOption(conversion, InputKind::Picture, OutputFormat::Pcx)) {
        return std::move(*refused);
    }
    if (std::optional<PictureOutcome> refused = refusedOutput(conversion, output)) {
        return std::move(*refused);
    }
    OutputTarget target;
    if (!target.open(output)) {
        return failed(FailureKind::OutputFailed, target.error());
    }
    PictureToPcx settings;
    settings.colors = conversion.pcx;
    settings.maxPixels = conversion.maxPixels;
    settings.threads = conversion.threads;
    settings.checkBeforeWriting = output == "-" || SafeOutputFile::isStream(output);
    PictureOutcome outcome{false, writePictureAsPcx(input, target.stream(), outputLabel(output), settings)};
    if (!outcome.failures.empty()) {
        return outcome;
    }
    if (!target.commit(conversion.replace)) {
        return failed(target.stopped() ? FailureKind::Interrupted : FailureKind::OutputFailed, target.error());
    }
    outcome.written = true;
    return outcome;
}

void addOutcome(ConversionReport& report, PictureOutcome outcome, int32_t page, const std::string& output) {
    if (outcome.written) {
        report.written.push_back(escapedName(report.inputName) + (page != 0 ? " page " + std::to_string(page) : "") +
                                 " -> " + escapedName(outputLabel(output)));
    }
    for (Failure& failure : outcome.failures) {
        failure.page = page;
        report.failures.push_back(std::move(failure));
    }
}

}  // namespace

std::string notThePicture(const std::string& named, int64_t size) {
    return size == 0 ? "the file is empty: no " + named + " nor a PCX file"
                     : "not a " + named + " (it lacks the signature) nor a PCX file";
}

bool ConversionReport::stopped() const {
    return std::any_of(failures.begin(), failures.end(),
                       [](const Failure& failure) { return failure.kind == FailureKind::Interrupted; });
}

std::string pageOutputName(const std::string& output, int32_t page) {
    char number[16];
    std::snprintf(number, sizeof number, "-%04d", page);
    const std::size_t dot = platform::extensionStart(output);
    return dot != std::string::npos ? output.substr(0, dot) + number + output.substr(dot) : output + number;
}

ConversionReport convertFile(TarnFileAnalyzer& analyzer, const Conversion& conversion) {
    ConversionReport report;
    report.inputName = displayName(conversion.input);
    InputFile input;
    const InputPictures listed = listPictures(input, conversion.input);
    switch (listed.problem) {
        case InputPictures::Problem::None: break;
        case InputPictures::Problem::Unreadable:
            report.failures.push_back({FailureKind::Unreadable, listed.error});
            return report;
        case InputPictures::Problem::BadContainer:
            report.failures.push_back({FailureKind::BadContainer, listed.error});
            return report;
    }
    const auto pages = static_cast<int32_t>(listed.pictures.size());
    uint8_t head[8] = {};
    const PictureFormat format = listed.container ? PictureFormat::None
                                                   : pictureFormatOf(head, input.readAt(0, head, sizeof head));
    if (format != PictureFormat::None) {
        addOutcome(report, convertPictureFile(input, conversion, format == PictureFormat::Png ? "PNG" : "netpbm"), 0,
                   conversion.output);
        return report;
    }
    if (std::optional<PictureOutcome> refused = refusedOption(conversion, InputKind::Pcx, conversion.format)) {
        addOutcome(report, std::move(*refused), 0, conversion.output);
        return report;
    }
    if (!listed.container) {
        if (conversion.page > 1) {
            report.failures.push_back({FailureKind::NoSuchPage, std::to_string(conversion.page) +
                                                                    ": it is a PCX file, not a DCX container"});
            return report;
        }
        addOutcome(report, convertPicture(analyzer, input, listed.pictures[0], conversion, conversion.output), 0,
                   conversion.output);
        return report;
    }
    if (conversion.page > pages) {
        report.failures.push_back({FailureKind::NoSuchPage, std::to_string(conversion.page) +
                                                                ": the DCX container holds " +
                                                                plural(pages, "page", "pages")});
        return report;
    }
    // A stream cannot take pages under names of their own: NUL-0001 or
    // /dev/null-0001 would be new files beside the device.
    if (conversion.page == 0 && pages > 1) {
        if (conversion.output == "-") {
            report.failures.push_back({FailureKind::OnePictureOnly, std::to_string(pages)});
            return report;
        }
        if (SafeOutputFile::isStream(conversion.output)) {
            report.failures.push_back({FailureKind::OnePictureOnlyStream, std::to_string(pages), conversion.output});
            return report;
        }
    }
    for (const Picture& picture : listed.pictures) {
        if (interruptionRequested()) {
            report.failures.push_back({FailureKind::Interrupted});  // the pages left
            break;
        }
        if (conversion.page != 0 && picture.page != conversion.page) {
            continue;
        }
        const std::string output = conversion.page != 0 || conversion.output == "-"
                                       ? conversion.output
                                       : pageOutputName(conversion.output, picture.page);
        addOutcome(report, convertPicture(analyzer, input, picture, conversion, output), picture.page, output);
    }
    return report;
}

}  // namespace tarnpcx
