// The WebAssembly program's side of the JavaScript API (api/TarnpcxApi.js).
//
// An input arrives as a file of emscripten's memory file system, so that the
// tool's own code lists its pictures, and says what info and check say about
// them, in the tool's words; the module is reached only through its
// analyzer. The file's bytes stay in JavaScript's memory: the program's heap
// holds the reader's buffers and a band of rows, whatever the picture's size.
#include <emscripten/emscripten.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ModuleExports.h"
#include "commands/CheckReport.h"
#include "commands/Failure.h"
#include "commands/InfoReport.h"
#include "image/ImageSource.h"
#include "input/InputFile.h"
#include "input/Pictures.h"

namespace {

using namespace tarnpcx;

// One input and the picture being decoded from it.
struct Document {
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer;
    std::string name;
    InputFile input;
    InputPictures listed;
    std::vector<std::string> checks;  // check's JSON for each picture, once asked
    std::string answer;               // the last text handed out

    std::unique_ptr<ImageSource> image;  // the picture rows come from
    std::vector<uint8_t> row;
    std::vector<uint8_t> band;   // RGBA rows handed out
    uint32_t colors[256] = {};  // the RGBA word of each index, for indexed pictures
};

// How the tool's info names an input whose pictures cannot be listed.
OpenOutcome listingOutcome(const InputPictures& listed) {
    return listed.problem == InputPictures::Problem::Unreadable ? OpenOutcome::Unreadable : OpenOutcome::NotRecognised;
}

bool validPicture(const Document* doc, int32_t index) {
    return doc != nullptr && doc->listed.problem == InputPictures::Problem::None && index >= 0 &&
           static_cast<std::size_t>(index) < doc->listed.pictures.size();
}

const char* handOut(Document* doc, std::string text) {
    doc->answer = std::move(text);
    return doc->answer.c_str();
}

// A pixel's four bytes as one word: WebAssembly is little-endian, so red
// comes first in memory.
constexpr uint32_t rgbaWord(uint32_t red, uint32_t green, uint32_t blue) {
    return red | green << 8 | blue << 16 | 0xFF000000u;
}

// One row as red, green, blue, alpha, the way the tool's PPM shows it:
// bits black and white, indices through the colours shown (those past the
// table as the first), RGB as it is. `colors` holds a word for each of the
// 256 indices, made once per picture.
void toRgba(RowKind kind, const uint32_t* colors, const uint8_t* row, uint32_t width, uint8_t* out) {
    uint32_t word = 0;
    switch (kind) {
        case RowKind::Monochrome:
            for (uint32_t x = 0; x < width; ++x) {
                word = ((row[x / 8] >> (7 - x % 8)) & 1) != 0 ? rgbaWord(255, 255, 255) : rgbaWord(0, 0, 0);
                std::memcpy(out + 4 * x, &word, 4);
            }
            break;
        case RowKind::Indexed:
            for (uint32_t x = 0; x < width; ++x) {
                std::memcpy(out + 4 * x, &colors[row[x]], 4);
            }
            break;
        case RowKind::Rgb:
            for (uint32_t x = 0; x < width; ++x) {
                word = rgbaWord(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
                std::memcpy(out + 4 * x, &word, 4);
            }
            break;
        case RowKind::NoPixels:
            break;
    }
}

}  // namespace

extern "C" {

// The input at `path` of the memory file system, under `name` in reports;
// null only when there is no memory.
EMSCRIPTEN_KEEPALIVE Document* tarnpcxOpen(const char* path) {
    std::unique_ptr<Document> doc(new (std::nothrow) Document);
    if (doc == nullptr) {
        return nullptr;
    }
    doc->analyzer.reset(newTarnFileAnalyzer());
    if (doc->analyzer == nullptr) {
        return nullptr;
    }
    doc->name = path;
    doc->listed = listPictures(doc->input, doc->name);
    return doc.release();
}

EMSCRIPTEN_KEEPALIVE void tarnpcxClose(Document* doc) { delete doc; }

// Pictures listed: a PCX file's one or a DCX container's pages; 0 when the
// input cannot be listed (tarnpcxListingError says why).
EMSCRIPTEN_KEEPALIVE int32_t tarnpcxPictureCount(Document* doc) {
    return doc->listed.problem == InputPictures::Problem::None ? static_cast<int32_t>(doc->listed.pictures.size()) : 0;
}

EMSCRIPTEN_KEEPALIVE int32_t tarnpcxIsContainer(Document* doc) { return doc->listed.container ? 1 : 0; }

EMSCRIPTEN_KEEPALIVE const char* tarnpcxListingError(Document* doc) { return doc->listed.error.c_str(); }

// What `info --json --palette` prints for picture `index`; for an input that
// cannot be listed (any index), its one object.
EMSCRIPTEN_KEEPALIVE const char* tarnpcxInfoJson(Document* doc, int32_t index) {
    if (doc->listed.problem != InputPictures::Problem::None) {
        ImageSource nothing;
        nothing.failWithoutInput(doc->listed.error);
        return handOut(doc, infoJson(doc->name, listingOutcome(doc->listed), nothing));
    }
    if (!validPicture(doc, index)) {
        return handOut(doc, "");
    }
    const Picture& picture = doc->listed.pictures[static_cast<std::size_t>(index)];
    const auto pages = doc->listed.container ? static_cast<int32_t>(doc->listed.pictures.size()) : 0;
    ImageSource image;
    const OpenOutcome outcome = image.open(*doc->analyzer, doc->input, picture.offset, picture.length);
    return handOut(doc, infoJson(doc->name, outcome, image, {picture.page, pages, true}));
}

// What `check --json` prints for picture `index` (0 for an input that cannot be listed).
EMSCRIPTEN_KEEPALIVE const char* tarnpcxCheckJson(Document* doc, int32_t index) {
    if (doc->checks.empty()) {
        for (const CheckResult& result : checkInput(*doc->analyzer, doc->name)) {
            doc->checks.push_back(checkJson(result));
        }
    }
    if (index < 0 || static_cast<std::size_t>(index) >= doc->checks.size()) {
        return handOut(doc, "");
    }
    return doc->checks[static_cast<std::size_t>(index)].c_str();
}

// Opens picture `index` for its rows, closing any other; 1 when it has
// pixels to give, else 0 with the reason in tarnpcxLastText.
EMSCRIPTEN_KEEPALIVE int32_t tarnpcxBegin(Document* doc, int32_t index) {
    doc->image.reset();
    doc->row.clear();
    doc->row.shrink_to_fit();
    doc->band.clear();
    doc->band.shrink_to_fit();
    if (!validPicture(doc, index)) {
        handOut(doc, doc->listed.error.empty() ? "no such picture" : doc->listed.error);
        return 0;
    }
    const Picture& picture = doc->listed.pictures[static_cast<std::size_t>(index)];
    std::unique_ptr<ImageSource> image(new (std::nothrow) ImageSource);
    if (image == nullptr) {
        handOut(doc, "out of memory");
        return 0;
    }
    if (image->open(*doc->analyzer, doc->input, picture.offset, picture.length) != OpenOutcome::Opened) {
        handOut(doc, image->error());
        return 0;
    }
    if (image->rowKind() == RowKind::NoPixels) {
        const PcxHeader header = image->facts().header();
        handOut(doc, failureText({FailureKind::NoPixels, describeLayout(header.bitsPerPlane, header.planes)}));
        return 0;
    }
    if (image->rowKind() == RowKind::Indexed) {
        const uint8_t* palette = image->palette();
        for (int32_t i = 0; i < 256; ++i) {
            const uint8_t* entry = palette + 3 * (i < image->colors() ? i : 0);
            doc->colors[i] = rgbaWord(entry[0], entry[1], entry[2]);
        }
    }
    doc->image = std::move(image);
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* tarnpcxLastText(Document* doc) { return doc->answer.c_str(); }

// Rows `first` to `first + count - 1` of the begun picture as RGBA, one
// after another; rows are asked in order from 0. Null when a row fails.
EMSCRIPTEN_KEEPALIVE const uint8_t* tarnpcxRgbaRows(Document* doc, int32_t first, int32_t count) {
    if (doc->image == nullptr || first < 0 || count <= 0) {
        return nullptr;
    }
    const auto width = static_cast<uint32_t>(doc->image->attributes().width);
    const std::size_t outBytes = 4 * static_cast<std::size_t>(width);
    doc->row.resize(doc->image->rowBytes());
    doc->band.resize(outBytes * static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        if (!doc->image->readRow(first + i, doc->row.data())) {
            return nullptr;
        }
        toRgba(doc->image->rowKind(), doc->colors, doc->row.data(), width,
               doc->band.data() + outBytes * static_cast<std::size_t>(i));
    }
    return doc->band.data();
}

// Every row of the begun picture decoded and dropped: the decoder's own
// time, for the benchmark. 1 when every row came.
EMSCRIPTEN_KEEPALIVE int32_t tarnpcxDecodeOnly(Document* doc) {
    if (doc->image == nullptr) {
        return 0;
    }
    doc->row.resize(doc->image->rowBytes());
    const auto height = static_cast<int32_t>(doc->image->attributes().height);
    for (int32_t y = 0; y < height; ++y) {
        if (!doc->image->readRow(y, doc->row.data())) {
            return 0;
        }
    }
    return 1;
}

// Bytes of the program's heap in use, for the test that repeated use does not leak.
EMSCRIPTEN_KEEPALIVE std::size_t tarnpcxHeapInUse() { return mallinfo().uordblks; }

}  // extern "C"
