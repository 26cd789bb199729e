// What check finds in a picture: the module's answer, how the run-length
// data fits the header, and the header fields readers disagree about.

#include "commands/CheckReport.h"

#include <algorithm>

#include "commands/Failure.h"
#include "input/Pictures.h"
#include "image/ImageSource.h"
#include "PcxFormat.h"
#include "input/RunLengthWalk.h"
#include "text/Text.h"

namespace tarnpcx {

namespace {

using pcxformat::kManufacturer;
using pcxformat::kTrailerBytes;
using pcxformat::kTrailerMarker;
using pcxformat::kVersionWithHeaderPalette;
using pcxformat::kVersionWithoutPalette;
using pcxformat::kVersionWithPalette;

// Findings stay in the order they are added, and the text and JSON writers print them in that
// order. `problem` true counts against the picture; false makes a note, which is shown but leaves
// it clean.
void add(CheckResult& result, bool problem, const char* topic, std::string text) {
    result.findings.push_back({problem, topic, std::move(text)});
}

// Appends one ready-made fragment to the object checkJson() builds. `json` goes in as it stands,
// so a string value must arrive already quoted: "dataEnd" with "\"short\"" adds
// ,"dataEnd":"short". The leading comma means the result can only be spliced in after another
// member.
void member(CheckResult& result, const std::string& key, const std::string& json) {
    result.json += "," + jsonString(key) + ":" + json;
}

// The header fields other readers read differently from this one.
void checkHeader(CheckResult& result, const FileFacts& facts, int32_t colors) {
    const PcxHeader h = facts.header();
    if (h.xMax < h.xMin) {
        add(result, true, "header", "Xmin " + std::to_string(h.xMin) + " is above Xmax " + std::to_string(h.xMax));
    }
    if (h.yMax < h.yMin) {
        add(result, true, "header", "Ymin " + std::to_string(h.yMin) + " is above Ymax " + std::to_string(h.yMax));
    }
    // Both ends are inclusive, so Xmin 0 and Xmax 639 make 640 pixels. Widening before the
    // subtraction keeps reversed or extreme corners from overflowing.
    const int64_t width = static_cast<int64_t>(h.xMax) - h.xMin + 1;
    // A reversed window needs no bytes, so it is reported once above and not a second time as
    // lines that are too short.
    const int64_t needed = width > 0 ? pcxPixelBytes(width, h.bitsPerPlane) : 0;
    if (h.bytesPerLine < needed) {
        add(result, true, "header", hostkit::shortLinesWords(h.bytesPerLine, needed));
    } else if (h.bytesPerLine % 2 != 0) {
        // Common in real files and read alike by every reader seen: a note.
        add(result, false, "header",
            "bytes per line " + std::to_string(h.bytesPerLine) + " is odd; the format asks for an even count");
    }
    // 16 entries of three bytes each. A table counts as set when a single byte differs from zero,
    // so an all-black table is taken for an absent one.
    const uint8_t* table = facts.head + PcxHeader::kPaletteOffset;
    const bool tableSet = std::any_of(table, table + 48, [](uint8_t b) { return b != 0; });
    // Two colours, 256 and the 0 that stands for more than 8 bits a pixel are all left out; only
    // pictures of 4 to 16 colours are held to the header's table.
    const bool headerColors = colors > 2 && colors <= 16;
    if (h.version == kVersionWithoutPalette && headerColors && tableSet) {
        add(result, true, "header", "version 3 says there is no palette, but the header holds a colour table");
    } else if (h.version == kVersionWithHeaderPalette && headerColors && !tableSet) {
        add(result, true, "header", "version 2 says the header holds the palette, but its table is all zero");
    } else if (h.version == kVersionWithPalette && headerColors && !tableSet) {
        add(result, true, "header", "version 5 says the file has a palette, but the header's table is all zero");
    }
    if (colors == 256 && h.version != kVersionWithPalette && facts.trailerMarker == kTrailerMarker) {
        add(result, true, "header",
            "version " + std::to_string(h.version) +
                " says there is no 256-colour palette, but the file ends with one; readers that go by the version "
                "show other colours");
    }
}

// Compares what the run-length data decodes to with what the header asks for. Each outcome is
// added twice, as a finding for people and as a JSON member for programs. The early returns add
// neither, so those members are then absent from the JSON, not null.
void checkData(CheckResult& result, const InputFile& input, int64_t offset, const FileFacts& facts) {
    const PcxHeader h = facts.header();
    const int64_t width = static_cast<int64_t>(h.xMax) - h.xMin + 1;
    const int64_t height = static_cast<int64_t>(h.yMax) - h.yMin + 1;
    // Past this point a scan line has at least one byte, which the division by `lineBytes` below
    // relies on.
    if (width <= 0 || height <= 0 || h.bytesPerLine <= 0 || h.planes == 0) {
        return;  // the header says there is no image to look for
    }
    if (facts.size > kLargestReadableInput) {
        return;  // the reader reads none of it: walking it would only take time
    }
    const int64_t used = pcxPixelBytes(width, h.bitsPerPlane);
    const ImageDataSurvey s = surveyImageData(input, offset, h, facts.size, height, used);
    const auto lineBytes = static_cast<uint64_t>(h.bytesPerLine) * h.planes;
    // Short data is tested first, so "extra" and "exact" both mean the whole image decoded. With
    // 80 bytes per line and 4 planes a scan line is 320 bytes: 63000 decoded of 64000 needed gives
    // 196 whole lines and a dataBytes of -1000.
    if (s.decodedBytes < s.neededBytes) {
        add(result, true, "data",
            hostkit::shortDataWords(s.decodedBytes / lineBytes, static_cast<uint64_t>(height),
                                    s.neededBytes - s.decodedBytes));
        member(result, "dataEnd", "\"short\"");
        member(result, "dataBytes", "-" + std::to_string(s.neededBytes - s.decodedBytes));
    } else if (s.bytesForImage < s.range.length) {
        // Unlike the shortfall, which counts decoded bytes, this counts bytes as stored in the
        // file, so a positive dataBytes and a negative one are in different units.
        const int64_t extra = s.range.length - s.bytesForImage;
        add(result, false, "data",
            "extra: " + plural(static_cast<uint64_t>(extra), "byte", "bytes") + " after the image data, from offset " +
                std::to_string(s.range.offset + s.bytesForImage));
        member(result, "dataEnd", "\"extra\"");
        member(result, "dataBytes", std::to_string(extra));
    } else {
        member(result, "dataEnd", "\"exact\"");
        member(result, "dataBytes", "0");
    }
    if (s.runsAcrossLines > 0) {
        add(result, false, "runs",
            plural(s.runsAcrossLines, "run crosses", "runs cross") + " from one scan line into the next (legal here)");
    }
    member(result, "runsAcrossLines", std::to_string(s.runsAcrossLines));
    // Run numbers start at 0 and a negative one means none was lost, so 0 has to pass this test.
    if (s.firstLostRun >= 0) {
        add(result, true, "runs", hostkit::lostRunWords(s.firstLostRun));
    }
    if (s.nonZeroPadding > 0) {
        add(result, true, "padding",
            plural(s.nonZeroPadding, "padding byte", "padding bytes") + " beyond the width " +
                (s.nonZeroPadding == 1 ? "is" : "are") + " not zero");
    }
    member(result, "nonZeroPadding", std::to_string(s.nonZeroPadding));
    // Other layouts get no "trailer" member at all; here it is the palette's offset, or null when
    // the marker is missing.
    if (classifyPcxLayout(h.bitsPerPlane, h.planes) == PcxLayout::Indexed8) {
        const int64_t at = facts.size - kTrailerBytes;
        if (facts.trailerMarker == kTrailerMarker) {
            // "Right after the image data" is claimed only when the image decoded in full and left
            // no stored byte over.
            add(result, false, "trailer",
                "the 256-colour palette is at offset " + std::to_string(at) +
                    (s.decodedBytes >= s.neededBytes && s.bytesForImage == s.range.length
                         ? ", right after the image data"
                         : ""));
            member(result, "trailer", std::to_string(at));
        } else {
            add(result, true, "trailer", "no 256-colour palette ends the file (no 0x0C 769 bytes from the end)");
            member(result, "trailer", "null");
        }
    }
    // Counted from 1 in the JSON: a first lost run of 0 is written as 1, and null means there was
    // none.
    member(result, "firstRunFromPadding", s.firstLostRun >= 0 ? std::to_string(s.firstLostRun + 1) : "null");
}

// A picture the module refuses is still looked into, as long as it starts like a PCX header, so
// the report can say why as well as that it failed. Findings come out as opening, layout, data,
// then header.
CheckResult checkPicture(TarnFileAnalyzer& analyzer, const InputFile& input, const Picture& picture,
                         const std::string& name) {
    CheckResult result;
    result.name = name;
    result.page = picture.page;
    ImageSource image;
    result.opened = image.open(analyzer, input, picture.offset, picture.length) == OpenOutcome::Opened;
    if (!result.opened) {
        add(result, true, "open", "the module does not open it: " + image.error());
    }
    if (image.openedDespiteVersion()) {
        add(result, true, "open",
            "the module does not recognise version " + std::to_string(image.facts().header().version) +
                "; the reader opens it anyway");
    }
    if (result.opened && image.rowKind() == RowKind::NoPixels) {
        // convert refuses it, so check must not call it clean.
        const PcxHeader h = image.facts().header();
        add(result, true, "layout", failureText({FailureKind::NoPixels, describeLayout(h.bitsPerPlane, h.planes)}));
    }
    const FileFacts& facts = image.facts();
    // Too few bytes or another first byte would make every header field meaningless, so only the
    // findings on opening are kept.
    if (facts.size < PcxHeader::kSize || facts.head[0] != kManufacturer) {
        return result;  // not a PCX header to look into
    }
    const PcxHeader h = facts.header();
    // One bit in 4 planes gives 1 << 4 = 16 colours; 8 bits in 3 planes is 24 bits and gives 0,
    // which switches off the palette checks in checkHeader(). The limit of 8 also bounds the
    // shift.
    const int32_t colors = h.bitsPerPlane * h.planes <= 8 ? 1 << (h.bitsPerPlane * h.planes) : 0;
    checkData(result, input, picture.offset, facts);
    checkHeader(result, facts, colors);
    return result;
}

}  // namespace

// Notes do not count, and a result without findings is clean.
bool CheckResult::clean() const {
    return std::none_of(findings.begin(), findings.end(), [](const CheckFinding& f) { return f.problem; });
}

// Gives one result for each picture listed, all read through the same `input`. When the listing
// itself fails there is a single result holding that error, so the caller still has something to
// print for the name.
std::vector<CheckResult> checkInput(TarnFileAnalyzer& analyzer, const std::string& name) {
    const std::string shown = displayName(name);
    InputFile input;
    const InputPictures listed = listPictures(input, name);
    if (listed.problem != InputPictures::Problem::None) {
        CheckResult result;
        result.name = shown;
        add(result, true, "open", listed.error);
        return {result};
    }
    std::vector<CheckResult> results;
    for (const Picture& picture : listed.pictures) {
        results.push_back(checkPicture(analyzer, input, picture, shown));
    }
    return results;
}

std::string checkText(const CheckResult& result) {
    std::size_t problems = 0;
    for (const CheckFinding& f : result.findings) {
        problems += f.problem ? 1 : 0;
    }
    std::string out = escapedName(result.name) + (result.page != 0 ? " page " + std::to_string(result.page) : "") + ": " +
                      (problems == 0 ? "clean" : plural(problems, "problem", "problems")) + "\n";
    out += "  opens    " + std::string(result.opened ? "yes" : "no") + "\n";
    for (const CheckFinding& f : result.findings) {
        // Topics are padded to 7 characters, the length of "trailer" and "padding", to line up
        // with the "opens" row. The size is compared first because the subtraction is unsigned and
        // would wrap for a longer topic.
        out += "  " + f.topic + std::string(f.topic.size() < 7 ? 7 - f.topic.size() : 0, ' ') + "  " +
               (f.problem ? "" : "(note) ") + f.text + "\n";
    }
    return out;
}

// Empty when there are no problems. Each line repeats the name and page, so it can be read apart
// from the others; notes are left out.
std::string checkProblems(const CheckResult& result) {
    std::string out;
    const std::string name = escapedName(result.name) + (result.page != 0 ? " page " + std::to_string(result.page) : "");
    for (const CheckFinding& f : result.findings) {
        if (f.problem) {
            out += name + ": " + f.text + "\n";
        }
    }
    return out;
}

// One object on one line, ended by a newline, so the output for several pictures can be read line
// by line. The page is left out when it is 0.
std::string checkJson(const CheckResult& result) {
    std::string problems;
    std::string notes;
    for (const CheckFinding& f : result.findings) {
        std::string& list = f.problem ? problems : notes;
        list += (list.empty() ? "" : ",") + jsonString(f.text);
    }
    std::string out = "{\"file\":" + jsonString(result.name);
    if (result.page != 0) {
        out += ",\"page\":" + std::to_string(result.page);
    }
    // The members gathered by the checks go in after "clean", since they bring their own leading
    // comma; when there are none, the empty string still leaves valid JSON.
    out += ",\"opened\":" + std::string(result.opened ? "true" : "false") +
           ",\"clean\":" + (result.clean() ? "true" : "false") + result.json + ",\"problems\":[" + problems +
           "],\"notes\":[" + notes + "]}\n";
    return out;
}

}  // namespace tarnpcx
