#include "commands/ConvertFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "input/DcxDirectory.h"
#include "work/Interruption.h"
#include "input/RunLengthWalk.h"
#include "output/SafeOutputFile.h"
#include "work/ThreadBudget.h"
#include "work/ThreadPlacement.h"

namespace tarnpcx {

namespace {

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::string plural(int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What is wrong with an opened image, learnt from its header.
struct Soundness {
    std::string refusal;  // nothing is written: too many pixels
    std::string damage;   // the rows can be written, but not as the header says
};

Soundness checkSoundness(const ImageSource& image, const Conversion& conversion) {
    Soundness sound;
    const int64_t width = image.attributes().width;
    const int64_t height = image.attributes().height;
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (conversion.maxPixels != 0 && pixels > conversion.maxPixels) {
        sound.refusal = "image too large: " + std::to_string(width) + " x " + std::to_string(height) + " is " +
                        std::to_string(pixels) + " pixels, more than the limit of " +
                        std::to_string(conversion.maxPixels) + " (--max-pixels sets it)";
        return sound;
    }
    const PcxHeader header = image.facts().header();
    const int64_t neededPerLine = (width * header.bitsPerPlane + 7) / 8;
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

const char* const kRecoverHint = " (--recover writes what it holds)";

// The scan lines the data really holds, counted before any row is decoded
// or, when the conversion may use more than one thread, on a thread of its
// own while rows decode (on a photo the count is a third of the work). A
// row is decoded only once the count has passed it, so the rows written and
// every error are those of a count made first; a file found damaged midway
// fails and its unfinished output is discarded.
class LineCount {
public:
    LineCount(const InputFile& input, int64_t offset, const PcxHeader& header, int64_t fileSize, int64_t wanted,
              bool concurrent) {
        if (!concurrent || !startThread(input, offset, header, fileSize, wanted)) {
            result_ = countScanLines(input, offset, header, fileSize, wanted);
            done_ = true;
            seen_ = result_.wholeLines;
        }
    }
    ~LineCount() {
        if (thread_.joinable()) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                stop_ = true;
            }
            thread_.join();
        }
    }
    LineCount(const LineCount&) = delete;
    LineCount& operator=(const LineCount&) = delete;

    // Whether scan line y is in the data; false once the count has ended
    // short of it. Called by one thread, the one writing rows.
    bool holds(int64_t y) {
        if (y < seen_) {
            return true;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return done_ || y < known_; });
        seen_ = done_ ? result_.wholeLines : known_;
        return y < seen_;
    }

    // The whole count, once it has ended.
    const ScanLineCount& result() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return done_; });
        return result_;
    }

private:
    // False when no thread can be had; then the count is made first.
    bool startThread(const InputFile& input, int64_t offset, const PcxHeader& header, int64_t fileSize,
                     int64_t wanted) {
        try {
            thread_ = std::thread([this, &input, offset, header, fileSize, wanted] {
                ScanLineCount count = countScanLines(input, offset, header, fileSize, wanted, [this](int64_t lines) {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    known_ = lines;
                    changed_.notify_all();
                    return !stop_;
                });
                const std::lock_guard<std::mutex> lock(mutex_);
                result_ = std::move(count);
                done_ = true;
                changed_.notify_all();
            });
            moveOffThisCpu(thread_);
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t known_ = 0;  // whole lines counted so far
    bool done_ = false;
    bool stop_ = false;  // the rows are no longer wanted
    ScanLineCount result_;
    int64_t seen_ = 0;  // the writer's copy of what it last learnt
    std::thread thread_;
};

// The picture in memory until it is whole, then standard output.
class StandardOutput {
public:
    StandardOutput() : file_(::open_memstream(&data_, &size_)) {}
    ~StandardOutput() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
        std::free(data_);
    }
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    std::FILE* stream() const { return file_; }

    std::string commit() {
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!closed) {
            return std::strerror(errno);
        }
        if ((size_ > 0 && std::fwrite(data_, 1, size_, stdout) != size_) || std::fflush(stdout) != 0) {
            return std::strerror(errno);
        }
        return "";
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

std::string outputLabel(const std::string& output) { return output == "-" ? "standard output" : output; }

std::string checkOutputPath(const Conversion& conversion, const std::string& output) {
    if (output == "-") {
        return "";
    }
    if (conversion.input != "-" && sameFile(conversion.input, output)) {
        return "the output " + output + " is the input file";
    }
    if (isFolder(output)) {
        return "cannot write " + output + ": it is a folder (to convert into a folder use -o " + output + ")";
    }
    // Checked again, without a race, when the file is moved into place; this
    // spares decoding a file whose output would be refused.
    if (!conversion.replace && exists(output) && !SafeOutputFile::isStream(output)) {
        return "cannot write " + output + ": it exists (use --force to replace it)";
    }
    return "";
}

// `shortLines`: the header's scan lines are too short for its width.
std::string writePicture(ImageSource& image, std::FILE* file, const Conversion& conversion,
                         const std::string& output, LineCount& lines, const FileThreads& threads, bool shortLines) {
    const std::string outputName = outputLabel(output);
    ImageWriter writer;
    if (!writer.begin(file, conversion.format, image, conversion.png, threads)) {
        return "cannot write " + outputName + ": " + writer.error();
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
        if (interruptionRequested()) {
            return "interrupted";
        }
        if (y < rowsHeld && !lines.holds(y)) {
            const ScanLineCount& count = lines.result();
            if (!count.readError.empty()) {
                return "cannot read: " + count.readError;
            }
            if (!conversion.recover) {
                return endsEarly(count.wholeLines, height) + kRecoverHint;
            }
            rowsHeld = count.wholeLines;
        }
        uint8_t* const row = direct ? writer.nextRow() : own.data();
        if (row == nullptr) {
            return "cannot write " + outputName + ": " + writer.error();
        }
        if (y >= rowsHeld) {
            // Past the end of the data the reader repeats stale bytes; what
            // is not in the file comes out as colour 0 instead.
            std::memset(row, 0, image.rowBytes());
        } else if (!image.readRow(y, row)) {
            return "the reader failed on row " + std::to_string(y);
        }
        if (!(direct ? writer.putRow() : writer.writeRow(row))) {
            return "cannot write " + outputName + ": " + writer.error();
        }
    }
    if (!writer.finish()) {
        return "cannot write " + outputName + ": " + writer.error();
    }
    return "";
}

struct PictureOutcome {
    bool written = false;
    std::string problem;  // why nothing was written, or the damage of what was
};

// One picture: the whole input, or the page `offset`, `length` of it.
PictureOutcome convertPicture(TarnFileAnalyzer& analyzer, const InputFile& input, int64_t offset, int64_t length,
                              const Conversion& conversion, const std::string& output) {
    std::string refusal = checkOutputPath(conversion, output);
    if (!refusal.empty()) {
        return {false, refusal};
    }
    ImageSource image;
    if (image.open(analyzer, input, offset, length, conversion.palette) != OpenOutcome::Opened) {
        return {false, image.error()};
    }
    if (image.rowKind() == RowKind::NoPixels) {
        const PcxHeader header = image.facts().header();
        return {false, "unsupported layout: " + describeLayout(header.bitsPerPlane, header.planes) +
                           " holds no pixels to convert"};
    }
    const Soundness sound = checkSoundness(image, conversion);
    if (!sound.refusal.empty()) {
        return {false, sound.refusal};
    }
    const int64_t height = image.attributes().height;
    // A header already found wanting is told before its rows are decoded.
    const FileThreads threads(conversion.threads, sound.damage.empty());
    const bool concurrent = threads.lineCountAside();
    LineCount lines(input, offset, image.facts().header(), image.facts().size, height, concurrent);
    if (!concurrent) {
        const ScanLineCount& count = lines.result();
        if (!count.readError.empty()) {
            return {false, "cannot read: " + count.readError};
        }
        const std::string damage =
            sound.damage.empty() && count.wholeLines < height ? endsEarly(count.wholeLines, height) : sound.damage;
        if (!damage.empty() && !conversion.recover) {
            return {false, damage + kRecoverHint};
        }
    }
    // Known once the rows are written.
    const auto recovered = [&]() -> std::string {
        const int64_t held = lines.result().wholeLines;
        const std::string damage = sound.damage.empty() && held < height ? endsEarly(held, height) : sound.damage;
        return damage.empty() ? "" : damage + "; wrote what it holds to " + outputLabel(output);
    };
    if (output == "-") {
        StandardOutput out;
        if (out.stream() == nullptr) {
            return {false, "cannot write standard output: " + std::string(std::strerror(errno))};
        }
        const std::string error = writePicture(image, out.stream(), conversion, output, lines, threads, !sound.damage.empty());
        if (!error.empty()) {
            return {false, error};
        }
        const std::string written = out.commit();
        return written.empty() ? PictureOutcome{true, recovered()}
                               : PictureOutcome{false, "cannot write standard output: " + written};
    }
    SafeOutputFile file;
    if (!file.create(output)) {
        return {false, file.error()};
    }
    const std::string error = writePicture(image, file.stream(), conversion, output, lines, threads, !sound.damage.empty());
    if (!error.empty()) {
        return {false, error};
    }
    return file.commit(conversion.replace) ? PictureOutcome{true, recovered()} : PictureOutcome{false, file.error()};
}

void addOutcome(ConversionReport& report, const PictureOutcome& outcome, const std::string& label,
                const std::string& output) {
    const std::string prefix = label.empty() ? "" : label + ": ";
    if (outcome.written) {
        report.written.push_back(report.inputName + (label.empty() ? "" : " " + label) + " -> " + outputLabel(output));
    }
    if (!outcome.problem.empty()) {
        report.failures.push_back(prefix + outcome.problem);
    }
}

std::string pageLabel(int32_t page) { return "page " + std::to_string(page); }

}  // namespace

std::string pageOutputName(const std::string& output, int32_t page) {
    char number[16];
    std::snprintf(number, sizeof number, "-%04d", page);
    const std::size_t slash = output.rfind('/');
    const std::size_t dot = output.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return hasExtension ? output.substr(0, dot) + number + output.substr(dot) : output + number;
}

ConversionReport convertFile(TarnFileAnalyzer& analyzer, const Conversion& conversion) {
    ConversionReport report;
    report.inputName = displayName(conversion.input);
    InputFile input;
    const std::string unreadable = input.load(conversion.input);
    if (!unreadable.empty()) {
        report.failures.push_back(unreadable);
        return report;
    }
    uint8_t magic[kDcxMagicBytes] = {};
    if (!startsLikeDcx(magic, input.readAt(0, magic, sizeof magic))) {
        if (conversion.page > 1) {
            report.failures.push_back("has no page " + std::to_string(conversion.page) + ": it is a PCX file, not a DCX container");
            return report;
        }
        addOutcome(report, convertPicture(analyzer, input, 0, input.size(), conversion, conversion.output), "",
                   conversion.output);
        return report;
    }
    const DcxDirectory directory = readDcxDirectory(input);
    if (!directory.error.empty()) {
        report.failures.push_back(directory.error);
        return report;
    }
    const auto pages = static_cast<int32_t>(directory.pages.size());
    if (conversion.page > pages) {
        report.failures.push_back("has no page " + std::to_string(conversion.page) + ": the DCX container holds " +
                                  std::to_string(pages) + (pages == 1 ? " page" : " pages"));
        return report;
    }
    if (conversion.page == 0 && conversion.output == "-" && pages > 1) {
        report.failures.push_back("standard output takes one picture and this DCX container holds " +
                                  std::to_string(pages) + " pages: choose one with --page N");
        return report;
    }
    for (int32_t page = 1; page <= pages && !interruptionRequested(); ++page) {
        if (conversion.page != 0 && page != conversion.page) {
            continue;
        }
        const DcxPage& range = directory.pages[static_cast<std::size_t>(page - 1)];
        const std::string output =
            conversion.page != 0 || conversion.output == "-" ? conversion.output : pageOutputName(conversion.output, page);
        addOutcome(report, convertPicture(analyzer, input, range.offset, range.length, conversion, output),
                   pageLabel(page), output);
    }
    return report;
}

}  // namespace tarnpcx
