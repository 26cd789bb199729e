#ifndef TARNPCX_TOOL_FAILURE_H
#define TARNPCX_TOOL_FAILURE_H

#include <cstdint>
#include <string>
#include <utility>

// What went wrong, as a value: every command reports through this type,
// and one table turns it into the words a user reads and the exit status.
namespace tarnpcx {

// Exit statuses: all went well, something failed, the command line was wrong.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

enum class FailureKind {
    // An input or one picture of it.
    Unreadable,      // the input cannot be read
    BadContainer,    // a DCX container whose directory cannot be used
    NotRecognised,   // the analyzer does not take it
    Refused,         // the reader does not open it
    NoSuchPage,      // --page names a page the input lacks
    OnePictureOnly,  // several pages for standard output
    OnePictureOnlyStream,  // several pages for a device or pipe named as OUT
    NoPixels,        // the zero-plane layout
    TooLarge,        // more pixels than --max-pixels
    Damaged,         // the data does not hold what the header says; nothing written
    Recovered,       // the same, with what it holds written under --recover
    PackedDamaged,   // the same, a page packed as it is under --recover
    TooLittleHeld,   // the same, with too little held for --recover to fill in
    ReadFailed,      // reading failed midway
    ReaderFailed,    // the reader refused a row
    Interrupted,
    OutOfMemory,     // an allocation failed; the rest of the run goes on
    // A picture to write as PCX.
    PictureUnreadable,  // a PNG or netpbm file that cannot be decoded
    PictureNotHeld,     // colours, transparency or a palette stand in the way
    PcxTooLarge,        // a side beyond the header's 16-bit fields
    PictureToPcxOnly,   // a PNG or netpbm picture named for another format
    PaletteFileUnusable,
    OptionServesNone,   // an option that would do nothing for this input (a usage error)
    TooManyPages,       // more pages than a DCX directory holds
    // An output.
    OutputIsInput,
    OutputIsFolder,
    OutputExists,
    OutputFailed,  // the output could not be made or finished (its own words)
    WriteFailed,   // the writer stopped
    // A batch.
    NeedsOutputName,  // standard input in a batch
    SameOutput,       // two inputs to one output
    PagesKept,        // some of a DCX container's pages failed, the others were written
    // The whole run.
    NoAnalyzer,
    NoAnalyzerForFile,
    FolderNotMade,
    StandardOutputFailed,
    OutputIsTerminal,  // a picture for standard output on a terminal
    RunInterrupted,       // a stop kept some output from being finished
    StreamInterrupted,    // the same, on a stream that keeps what it got
    InterruptedWhenDone,  // a stop that came once every output was in place
    ModuleNotFound,
    NotAReaderModule,
    Usage,           // a command line the parser does not take
    NoInputMatched,  // a pattern that names no file
    Unexpected,      // what the system or a library threw, in its own words
    UnexpectedUnknown,  // the same, with no words
};

struct Failure {
    Failure(FailureKind what, std::string why = {}, std::string about = {}, int32_t onPage = 0)
        : kind(what), detail(std::move(why)), subject(std::move(about)), page(onPage) {}

    FailureKind kind;
    std::string detail;   // what the wording leaves open: a reason, a count
    std::string subject;  // the file the wording names, where it names one (TooLittleHeld: the limit)
    int32_t page = 0;     // of a DCX container, from 1; 0 for the whole input
};

// The failure in words, led by its page: "page 2: cannot write out.png: ...".
std::string failureText(const Failure& failure);

// One line for standard error: "tarnpcx: INPUT: page 2: ..." ("tarnpcx: ..."
// for a failure of the whole run, when `input` is empty).
std::string failureLine(const Failure& failure, const std::string& input = "");
// What standard error gets: that line, and for a usage error the hint
// that follows it, each ending in a newline.
std::string failureReport(const Failure& failure, const std::string& input = "");

int exitStatus(FailureKind kind);

}  // namespace tarnpcx

#endif
