#ifndef TARNPCX_TESTS_HOST_SESSION_H
#define TARNPCX_TESTS_HOST_SESSION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ImageSession.h"
#include "MemoryStream.h"
#include "TarnFileAnalyzer.h"
#include "TarnFileReader.h"

struct KernelSet;

// Everything a host does with one file, in the order a careful but
// suspicious host does it, with every buffer sized exactly from what the
// reader reports so that a write past the promise lands outside it. The
// fuzzer and the hardening tests drive the module through this one path: the
// host kit's image session, with probes of the reader between its steps.
namespace hostsession {

// The attributes as the session read them, kept past the reader: the colour
// map is copied and the reader's pointer to it dropped.
struct Attributes {
    hostkit::ImageAttributes image;  // image.colorMap is always null here
    std::vector<uint8_t> colorMap;   // empty when the image has none

    bool operator==(const Attributes& other) const;
};

// Consecutive readRow calls from row 0; stops at the first one that fails.
struct Pass {
    int32_t rowsDelivered = 0;  // leading calls that answered 1
    bool failed = false;        // a call answered 0
    std::vector<uint8_t> rows;  // the delivered rows, one after another
};

struct SessionOptions {
    // Rows a pass may deliver, in bytes, each row counted as at least 64;
    // a pass stops early beyond it.
    std::size_t passBudget = SIZE_MAX;
    bool keepRows = true;
    int32_t rowsPastEnd = 3;
    // Forced on the reader after every open that succeeds, in place of the
    // set open picks; null keeps open's. A set the processor cannot run is
    // a problem of the session.
    const KernelSet* kernels = nullptr;
};

// How the reader splits a scan line, as open worked it out: the bytes it
// decodes into the row (or its plane buffer) and those it drops after them.
struct LineGeometry {
    int32_t rowBytes = 0;
    int32_t skipBytes = 0;
    bool planeBuffer = false;  // the line is decoded apart and converted into the row
};

struct SessionRecord {
    int32_t identifyUnnamed = 0;
    int32_t identifyNamed = 0;
    bool readerMade = false;
    int32_t opened = 0;
    Attributes attributes;
    LineGeometry line;  // set when open succeeded
    std::size_t rowSize = 0;
    Pass firstPass;    // every row, then a few past the end
    Pass restart;      // row 0 again
    int32_t stripResult = 0;
    Pass afterStrip;   // every row again
    int32_t reopened = 0;
    Pass reopenedRow0;
    // Broken promises seen on the way, whatever the stream did.
    std::vector<std::string> problems;
};

// Runs the session on a stream standing at the file's first byte. The
// analyzer is only borrowed; the reader is made and destroyed inside.
SessionRecord runHostSession(TarnFileAnalyzer& analyzer, hostkit::MemoryStream& stream,
                             const SessionOptions& options = SessionOptions{});

// Problems, plus what a stream that keeps every promise rules out: a row,
// strip or reopen answering 0 on a file that opened, or identify answering
// differently when given the name. Empty for a clean session.
std::vector<std::string> breachesOnFaithfulStream(const SessionRecord& record);

// The lines as an indented list, for failure messages.
std::string listed(const std::vector<std::string>& lines);

// Why `faulted` is not a run that ended in 0 results or the reference's
// image; empty when it is. Each step may fail; what succeeds must match.
std::vector<std::string> departuresFrom(const SessionRecord& reference, const SessionRecord& faulted);

}  // namespace hostsession

#endif
