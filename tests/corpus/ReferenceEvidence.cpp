/*
 * Builds a one-line report on how a decoded picture compares with the reference pictures stored
 * for the same file. It finds the references by file name, then measures each in two ways: equal
 * rows from the top, and equality up to a change of palette. A raw index plane, if there is one,
 * is compared last. Missing or unreadable references shorten the report and do not raise an error.
 * The palette and index comparisons run only when the decoding supplied indices.
 */
#include "ReferenceEvidence.h"

#include <algorithm>
#include <array>
#include <set>

#include "FileBytes.h"

namespace fs = std::filesystem;

namespace {

// Whether the reference is our index picture under some other palette:
// our indices and its colours correspond one to one. A picture of one
// colour thus agrees with nothing but a picture of one index.
bool sameIndicesUnderSomePalette(const std::vector<uint8_t>& indices, const RgbPicture& reference) {
    if (reference.rgb.size() != 3 * indices.size()) {
        return false;
    }
    constexpr int64_t kUnused = -1;
    // The colour first seen with each index. Packed colours lie between 0 and 0xFFFFFF, so -1
    // cannot be mistaken for one.
    std::array<int64_t, 256> colorOf;
    colorOf.fill(kUnused);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const int64_t color = int64_t{reference.rgb[3 * i]} << 16 | int64_t{reference.rgb[3 * i + 1]} << 8 |
                               reference.rgb[3 * i + 2];
        int64_t& known = colorOf[indices[i]];
        if (known != kUnused && known != color) {
            return false;
        }
        known = color;
    }
    // The loop above proved one colour per index; this proves the reverse. If three indices are
    // used but two share a colour, the set holds two entries and the answer is no.
    std::set<int64_t> distinct;
    std::size_t used = 0;
    for (const int64_t color : colorOf) {
        if (color != kUnused) {
            ++used;
            distinct.insert(color);
        }
    }
    return distinct.size() == used;
}

// Rows from the top on which the two pictures agree.
int32_t leadingEqualRows(const RgbPicture& ours, const RgbPicture& reference) {
    // Equal sizes are required first, because std::equal is given just the start of the
    // reference's range.
    if (ours.width != reference.width || ours.height != reference.height) {
        return 0;
    }
    const auto rowBytes = static_cast<std::size_t>(ours.width) * 3;
    int32_t rows = 0;
    while (rows < ours.height && std::equal(ours.rgb.begin() + static_cast<std::ptrdiff_t>(rows * rowBytes),
                                            ours.rgb.begin() + static_cast<std::ptrdiff_t>((rows + 1) * rowBytes),
                                            reference.rgb.begin() + static_cast<std::ptrdiff_t>(rows * rowBytes))) {
        ++rows;
    }
    return rows;
}

}  // namespace

std::string describeReferenceEvidence(const fs::path& refDir, const std::string& name, const ModuleDecoding& decoded) {
    const std::vector<uint8_t>& indices = decoded.indices;
    std::string agreeing, leading;
    std::vector<std::string> refs;
    std::error_code listError;
    // With the error code, a directory that cannot be opened yields no references instead of an
    // exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(refDir, listError)) {
        const std::string file = entry.path().filename().string();
        if (file.compare(0, name.size() + 1, name + ".") == 0 && entry.path().extension() == ".ppm") {
            // Cuts out the decoder between the name and the extension; the 5 covers the dot and
            // ".ppm". For a.pcx and a.pcx.foo.ppm that is 13 - 5 - 5 = 3 characters, "foo".
            refs.push_back(file.substr(name.size() + 1, file.size() - name.size() - 5));
        }
    }
    // Sorted so that the report does not depend on directory order.
    std::sort(refs.begin(), refs.end());
    for (const std::string& decoder : refs) {
        RgbPicture reference;
        std::string error;
        if (!loadCanonicalPpm((refDir / (name + "." + decoder + ".ppm")).string(), reference, error)) {
            continue;
        }
        if (const int32_t rows = leadingEqualRows(decoded.picture, reference); rows > 0) {
            leading += (leading.empty() ? "" : ",") + decoder + " " + std::to_string(rows);
        }
        if (!indices.empty() && sameIndicesUnderSomePalette(indices, reference)) {
            agreeing += (agreeing.empty() ? "" : ",") + decoder;
        }
    }
    std::string text = "rows equal from the top: " + (leading.empty() ? "none" : leading);
    if (!indices.empty()) {
        text += "; same indices under another palette: " + (agreeing.empty() ? "none" : agreeing);
    }
    std::string pillow;
    if (!indices.empty() && readFileBytes((refDir / (name + ".pillow.idx")).string(), pillow)) {
        std::size_t differing = 0;
        // Bounded by the shorter plane; the count is printed only when both sizes are equal.
        for (std::size_t i = 0; i < std::min(pillow.size(), indices.size()); ++i) {
            differing += static_cast<uint8_t>(pillow[i]) != indices[i] ? 1 : 0;
        }
        text += pillow.size() != indices.size() ? "; pillow.idx has another size"
                                                : "; pillow.idx differs at " + std::to_string(differing) + " pixels";
    }
    return text;
}
