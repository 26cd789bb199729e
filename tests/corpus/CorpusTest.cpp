// Every real PCX file of the corpus, read through the built module file as
// a host reads it, against the pictures other decoders made of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CorpusManifest.h"
#include "ModuleDecode.h"
#include "ModuleLoader.h"
#include "ReferenceEvidence.h"
#include "RgbPicture.h"

namespace {

namespace fs = std::filesystem;

// The values double as indices into Tally::counts, so a new outcome needs a larger array there.
enum class Outcome { Matched, RefusedAsExpected, DecodedWithoutReference, Wrong };

struct Tally {
    std::array<int, 4> counts{};
    void add(Outcome outcome) { ++counts[static_cast<std::size_t>(outcome)]; }
    int operator[](Outcome outcome) const { return counts[static_cast<std::size_t>(outcome)]; }
};

// Lists names, not paths, sorted because directory iteration has no set order. The extension test
// is case-sensitive, so a file ending in .PCX is passed over. A directory that cannot be opened
// sets the error code instead of throwing and gives an empty list.
std::vector<std::string> pcxFilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".pcx") {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Corpus, EveryRealFileReadsAsTheManifestExpects) {
    const fs::path dir = TARNPCX_CORPUS_DIR;
    if (!fs::is_directory(dir)) {
        GTEST_SKIP() << "no real-file corpus at " << dir;
    }
    std::map<std::string, CorpusExpectation> manifest;
    std::string error;
    ASSERT_TRUE(loadCorpusManifest((dir / "manifest.json").string(), manifest, error)) << error;
    hostkit::ModuleLoader module;
    ASSERT_TRUE(module.load(TARNPCX_MODULE_PATH)) << module.error();
    // Declared after the module so that it is destroyed first, while the loader object that
    // supplied it still exists.
    std::unique_ptr<TarnFileAnalyzer, TarnReleaser> analyzer(module.newAnalyzer()());
    ASSERT_NE(analyzer, nullptr);

    const std::vector<std::string> files = pcxFilesIn(dir);
    // The loop below walks the files on disk, so a manifest entry whose file is absent shows up
    // only in this count. The check does not stop the test.
    EXPECT_EQ(files.size(), manifest.size()) << "the folder and its manifest list different files";
    Tally tally;
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const auto entry = manifest.find(name);
        // Skipped before the tally, so the four counts in the last line can add up to less than
        // the total printed there.
        if (entry == manifest.end()) {
            ADD_FAILURE() << "not in the manifest";
            continue;
        }
        const CorpusExpectation& expected = entry->second;
        const ModuleDecoding decoded = decodeThroughModule(*analyzer, (dir / name).string());
        std::ostringstream result;
        // Starts as Wrong, so a branch that finds a fault needs to write just its reason; the good
        // branches set their own outcome.
        Outcome outcome = Outcome::Wrong;
        // The order matters: the picture is looked at only after the file opened as it should and
        // decoding reported no fault.
        if (decoded.opened != expected.opens) {
            result << (decoded.opened ? "OPENED, but must fail" : "FAILED TO OPEN, but must open");
        } else if (!expected.opens) {
            outcome = Outcome::RefusedAsExpected;
            result << "fails to open, as expected";
        } else if (!decoded.fault.empty()) {
            result << "FAULT: " << decoded.fault;
        } else if (expected.matches.empty()) {
            outcome = Outcome::DecodedWithoutReference;
            result << "decoded " << decoded.picture.width << "x" << decoded.picture.height << ", no reference ("
                   << expected.note << ")" << "; " << describeReferenceEvidence(dir / "ref", name, decoded);
        } else {
            // Gathers the disagreement of each listed decoder instead of stopping at the first, so
            // one run shows whether a single reference or all of them differ.
            std::string differences;
            for (const std::string& decoder : expected.matches) {
                RgbPicture reference;
                const fs::path ref = dir / "ref" / (name + "." + decoder + ".ppm");
                // A reference that fails to load puts its load error where a difference would go,
                // so a missing or unreadable picture fails the file instead of being skipped.
                const std::string difference = loadCanonicalPpm(ref.string(), reference, error)
                                                   ? describeDifference(decoded.picture, reference)
                                                   : error;
                if (!difference.empty()) {
                    differences += "; " + decoder + ": " + difference;
                }
            }
            if (differences.empty()) {
                outcome = Outcome::Matched;
                result << "matches all " << expected.matches.size() << " listed references";
            } else {
                result << "DIFFERS" << differences;
            }
        }
        // A non-fatal check, so one bad file still lets the remaining ones be read, tallied and
        // printed.
        EXPECT_NE(outcome, Outcome::Wrong) << result.str();
        tally.add(outcome);
        std::cout << std::left << std::setw(66) << name << std::setw(10) << expected.kind << result.str() << "\n";
    }
    std::cout << "total " << files.size() << ": " << tally[Outcome::Matched] << " match every listed reference, "
              << tally[Outcome::RefusedAsExpected] << " fail to open as expected, "
              << tally[Outcome::DecodedWithoutReference] << " decoded without a usable reference, "
              << tally[Outcome::Wrong] << " wrong" << std::endl;
}

}  // namespace
