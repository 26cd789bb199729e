#ifndef TARNPCX_HOSTKIT_PCX_FILE_FACTS_H
#define TARNPCX_HOSTKIT_PCX_FILE_FACTS_H

#include <cstdint>
#include <string>

#include "PcxHeader.h"
#include "TarnFileAnalyzer.h"

// A host's own look at a file's bytes. The module answers only yes or no;
// this says why, in words, once the module has refused, and which colours
// the picture is shown with.
namespace hostkit {

// The most bytes the reader's 32-bit stream positions reach.
constexpr int64_t kLargestStreamFile = INT32_MAX;

struct FileFacts {
    std::string readError;  // set when the file cannot be read
    int64_t size = 0;
    uint8_t head[PcxHeader::kSize] = {};  // zero past the end of a short file
    int32_t trailerMarker = -1;           // the byte 769 from the end, when there is one

    PcxHeader header() const { return parsePcxHeader(head); }
};

// The facts of the `size` bytes at `bytes`.
FileFacts factsOfBytes(const uint8_t* bytes, int64_t size);

// "1 bit x 1 plane", "8 bits x 3 planes".
std::string describeLayout(int32_t bitsPerPlane, int32_t planes);

// Why the analyzer did not recognise the file as PCX.
std::string explainUnrecognised(const FileFacts& facts);

// Why the reader did not open a file the analyzer recognised.
std::string explainRefused(const FileFacts& facts);

// The analyzer declined the file for its version byte alone: asked again
// about the same first bytes with a version it takes, it says yes.
bool recognisedButForVersion(TarnFileAnalyzer& analyzer, const FileFacts& facts);

// check's words for the data's faults. Scan lines are counted from 1 in
// them, as a user counts them.
std::string shortLinesWords(int32_t bytesPerLine, int64_t needed);
std::string shortDataWords(uint64_t linesHeld, uint64_t height, uint64_t missingBytes);
std::string lostRunWords(int64_t line);

// Where the colours a picture is shown with come from. The module gives
// files of versions other than 5 its built-in colours, but such a file may
// hold its own, which other readers show: a version-2 file's header table
// (when not all zero), or the 256-colour trailer of an 8-bit file.
enum class PaletteSource { Module, Header, Trailer };

// The file's own colours where it has them, for an indexed picture of
// `colors` entries; Module otherwise.
PaletteSource shownPaletteSource(const FileFacts& facts, int32_t colors);

}  // namespace hostkit

#endif
