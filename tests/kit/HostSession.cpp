/*
 * Puts a reader through a fixed series of steps on an in-memory stream and records what it
 * answers. runHostSession builds a Session, whose run identifies the file, probes the reader while
 * closed, opens it, queries tags, reads rows and the strip, then closes and reopens. Broken
 * promises are collected as text in the record's problems instead of stopping the run. The record
 * can then be judged alone by breachesOnFaithfulStream, or against a fault-free one by
 * departuresFrom. The order of steps matters: the row buffer exists only after the attributes were
 * accepted, and kernels must be forced after each open.
 */
#include "HostSession.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "PcxFileReaderPeer.h"

namespace hostsession {

namespace {

using hostkit::ImageSession;
using hostkit::kTagValueUnwritten;
using hostkit::StreamCall;

// Neighbours of the real tags, TIFF tags the reader does not offer, and
// values that only match when compared carelessly (sign, 16-bit truncation).
constexpr int32_t kUnsupportedTags[] = {
    0, 1, 255, 260, 261, 273, 278, 280, 319, 321, 16649, 16651, -1, -256, 65536 + 256, INT32_MIN, INT32_MAX,
};
// Where the compressed data starts in the file; the strip is compared with the file's bytes from
// here on.
constexpr std::size_t kHeaderBytes = 128;

// Used for a single run. It keeps references to the analyzer, stream, options and record, so all
// four must outlive it.
class Session {
public:
    Session(TarnFileAnalyzer& analyzer, hostkit::MemoryStream& stream, const SessionOptions& options,
            SessionRecord& record)
        : analyzer_(analyzer), stream_(stream), options_(options), record_(record) {}

    void run();

private:
    void complain(const std::string& what) { record_.problems.push_back(what); }
    void identifyTwiceAndByWrongName();
    void probeClosedReader();
    bool openReader();
    void forceKernels();
    bool queryAttributes();
    void checkTagAnswers();
    Pass readRows(int32_t count, int32_t rowsPastEnd);
    void readStrip();
    void checkCallDiscipline(std::size_t firstCall);
    std::size_t callsSoFar() const { return stream_.callCount(); }

    TarnFileAnalyzer& analyzer_;
    hostkit::MemoryStream& stream_;
    const SessionOptions& options_;
    SessionRecord& record_;
    ImageSession session_;
    TarnFileReader* reader_ = nullptr;  // the session's, for the probes between its steps
    // Null until queryAttributes has accepted the attributes, then exactly record_.rowSize bytes
    // long. The row calls depend on that order.
    std::unique_ptr<uint8_t[]> row_;
    // Rows per full pass: at least 1 and at most the image height once queryAttributes has
    // succeeded.
    int32_t rowsInBudget_ = 0;
};

void Session::run() {
    identifyTwiceAndByWrongName();
    // Calls made while identifying are left out of the discipline check, which covers the reader's
    // calls only.
    const std::size_t firstReaderCall = stream_.calls().size();
    record_.readerMade = session_.makeReader(analyzer_, stream_);
    if (!record_.readerMade) {
        return;
    }
    reader_ = session_.reader();
    probeClosedReader();
    record_.opened = openReader();
    if (record_.opened && queryAttributes()) {
        const int32_t beforeRowZero = session_.rowAnswer(3, row_.get());
        if (beforeRowZero != 0 && beforeRowZero != 1) complain("readRow before row 0 answered " + std::to_string(beforeRowZero));
        // Rows past the end are asked for only if the budget reaches the last row; otherwise those
        // calls would just read further rows of the image.
        record_.firstPass = readRows(rowsInBudget_, rowsInBudget_ == record_.attributes.image.height ? options_.rowsPastEnd : 0);
        // Asking for row 0 again in mid-session must start the image over.
        record_.restart = readRows(1, 0);
        readStrip();
        session_.rowAnswer(1, row_.get());  // not row 0 after a strip: must stay safe
        // A full pass after the strip shows whether readStrip disturbed the state that row
        // decoding relies on.
        record_.afterStrip = readRows(rowsInBudget_, 0);
    }
    reader_->close();
    const std::size_t afterClose = callsSoFar();
    reader_->close();
    if (callsSoFar() != afterClose) complain("a second close called the stream");
    // Reopens the same reader object after its close, so state left over from the first opening
    // would show in row 0.
    if (record_.opened) {
        record_.reopened = session_.openReader();
        if (record_.reopened == 1) {
            forceKernels();  // open picked its own again
            record_.reopenedRow0 = readRows(1, 0);
        }
    }
    // The session owns the reader, so reader_ dangles from here until it is cleared. The
    // discipline check comes last because it also looks for a stream left open by this close.
    session_.close();
    reader_ = nullptr;
    checkCallDiscipline(firstReaderCall);
}

void Session::identifyTwiceAndByWrongName() {
    record_.identifyUnnamed = analyzer_.identify(&stream_, nullptr);
    // Rewinds so that the next identify starts from the same position as the first.
    stream_.seek(0, 0);
    record_.identifyNamed = analyzer_.identify(&stream_, "PCX");
    stream_.seek(0, 0);
    for (int32_t answer : {record_.identifyUnnamed, record_.identifyNamed}) {
        if (answer != 0 && answer != 2) complain("identify answered " + std::to_string(answer));
    }
    const std::size_t before = callsSoFar();
    // A name in the wrong case has to be turned down on the name alone, without reading the
    // stream.
    if (analyzer_.identify(&stream_, "pcx") != 0 || callsSoFar() != before) {
        complain("identify by a lower-case name recognised or touched the stream");
    }
}

void Session::probeClosedReader() {
    // Nothing is set up yet: every call must refuse without touching memory it was not given.
    std::unique_ptr<uint8_t[]> nothing(new uint8_t[0]);
    const std::size_t before = callsSoFar();
    if (reader_->readRow(0, nothing.get()) != 0) complain("readRow on an unopened reader answered non-zero");
    if (reader_->readStrip(0, nothing.get()) != 0) complain("readStrip on an unopened reader answered non-zero");
    for (int32_t tag : ImageSession::kAttributeTags) {
        // Starts from a marker value, so a write by a refusing getTag can be told from no write at
        // all.
        TarnTagValue value = kTagValueUnwritten;
        if (reader_->getTag(tag, &value) != 0 || value != kTagValueUnwritten) complain("getTag on an unopened reader answered");
    }
    if (reader_->open(1) != 0) complain("open(1) answered non-zero");
    if (callsSoFar() != before) complain("an unopened reader called the stream");
}

// True only for an answer of exactly 1. Other non-zero answers are complained of and end up as 0
// in record_.opened.
bool Session::openReader() {
    int32_t result = session_.openReader();
    if (result == 0) {
        // Retrying must not report success for an image that was never set up.
        result = session_.openReader();
    }
    if (result != 0 && result != 1) complain("open answered " + std::to_string(result));
    if (result != 1) {
        return false;
    }
    const std::size_t before = callsSoFar();
    // Opening an already open reader must answer 1 without a stream call; a second stream open
    // would also upset the call discipline.
    if (session_.openReader() != 1 || callsSoFar() != before) complain("open on an open reader was not a quiet 1");
    const PcxFileReader::Geometry geometry = PcxFileReaderPeer(*reader_).geometry();
    record_.line = LineGeometry{geometry.rowBytes, geometry.skipBytes, geometry.hasPlaneBuffer};
    forceKernels();
    return true;
}

// Without a kernel set in the options the reader keeps its own choice. Otherwise the set is forced
// and read back, so a run cannot pass while using different kernels from those named.
void Session::forceKernels() {
    if (options_.kernels == nullptr) {
        return;
    }
    if (!PcxFileReaderPeer::forceKernels(*reader_, *options_.kernels) ||
        PcxFileReaderPeer(*reader_).kernelSet() != options_.kernels) {
        complain(std::string("the ") + options_.kernels->name + " kernels could not be forced");
    }
}

// The strip byte count is the one tag that may be refused, and then its value must be untouched.
// An answer that is neither 0 nor 1 lands in the last branch and is complained of too.
void Session::checkTagAnswers() {
    for (const hostkit::TagAnswer& t : session_.tagAnswers()) {
        if (t.tag != kTagStripByteCounts) {
            if (t.answer != 1) complain("tag " + std::to_string(t.tag) + " not answered");
        } else if (t.answer == 1) {
            if (t.value == 0) complain("strip byte count offered as null");
        } else if (t.answer != 0 || t.value != kTagValueUnwritten) {
            complain("refused strip byte count changed the value");
        }
    }
}

bool Session::queryAttributes() {
    const std::size_t before = callsSoFar();
    const bool whole = session_.readAttributes();
    checkTagAnswers();
    // 65536 + 256 becomes 256, TIFF's image width, if cut to 16 bits, so a reader that narrowed
    // the tag would answer it here.
    for (int32_t tag : kUnsupportedTags) {
        TarnTagValue value = kTagValueUnwritten;
        if (reader_->getTag(tag, &value) != 0 || value != kTagValueUnwritten) {
            complain("unsupported tag " + std::to_string(tag) + " answered");
        }
    }
    if (callsSoFar() != before) complain("getTag called the stream");
    if (!whole) {
        return false;  // a required tag went unanswered, already complained of
    }

    const hostkit::ImageAttributes& a = session_.attributes();
    record_.attributes.image = a;
    // The record outlives the reader, so it keeps a copy of the colour map's bytes and drops the
    // pointer.
    record_.attributes.image.colorMap = nullptr;
    if (a.colorMap != nullptr) record_.attributes.colorMap.assign(a.colorMap, a.colorMap + kTarnColorMapBytes);
    if (a.compression != "ZSOFT PACKBITS") complain("compression name is wrong");
    if (a.hasStripByteCount && a.stripByteCount < 0) complain("negative strip byte count offered");

    // Complaints made before this point do not end the session; those from the range checks below
    // do, because the row size depends on these values.
    const std::size_t problemsBefore = record_.problems.size();
    if (a.width <= 0 || a.width > 65536 || a.height <= 0 || a.height > 65536) complain("implausible size");
    if (a.bitsPerSample != 0 && a.bitsPerSample != 1 && a.bitsPerSample != 8) complain("bits per sample out of range");
    if (a.samplesPerPixel != 1 && a.samplesPerPixel != 3) complain("samples per pixel out of range");
    if (a.photometric < kPhotometricBlackIsZero || a.photometric > kPhotometricPalette) complain("photometric out of range");
    if (a.paletteKind < 0 || a.paletteKind > 2) complain("palette kind out of range");
    if (record_.problems.size() != problemsBefore) {
        return false;  // no row buffer can be sized from these
    }

    record_.rowSize = session_.rowBytes();
    row_.reset(new uint8_t[record_.rowSize]);
    // Gives the buffer known contents, so bytes a reader fails to write are recorded as a fixed
    // pattern and not as indeterminate memory.
    std::memset(row_.get(), 0xA5, record_.rowSize);
    // Every call costs something, whatever its row size.
    const std::size_t budgetRows = options_.passBudget / std::max<std::size_t>(record_.rowSize, 64);
    const std::size_t height = static_cast<std::size_t>(a.height);
    // A budget of 6400 with 10-byte rows counts 64 per row and allows 100 rows: an image of 5 rows
    // is read whole, one of 500 stops at 100. A budget below one row still gives 1.
    rowsInBudget_ = static_cast<int32_t>(budgetRows < height ? (budgetRows == 0 ? 1 : budgetRows) : height);
    return true;
}

// Reads from row 0 up and stops at the first 0, keeping nothing of the failed row. An answer other
// than 0 or 1 is complained of but still counts as delivered.
Pass Session::readRows(int32_t count, int32_t rowsPastEnd) {
    Pass pass;
    for (int32_t y = 0; y < count + rowsPastEnd; ++y) {
        const int32_t result = session_.rowAnswer(y, row_.get());
        if (result == 0) {
            pass.failed = true;
            break;
        }
        if (result != 1) complain("readRow answered " + std::to_string(result));
        ++pass.rowsDelivered;
        if (options_.keepRows) pass.rows.insert(pass.rows.end(), row_.get(), row_.get() + record_.rowSize);
    }
    return pass;
}

void Session::readStrip() {
    const hostkit::ImageAttributes& a = record_.attributes.image;
    // When the reader offers no strip byte count, the size comes from its internal geometry, so
    // the buffer is still large enough for what it will write.
    int64_t size = a.hasStripByteCount ? a.stripByteCount : -1;
    if (!a.hasStripByteCount) {
        size = PcxFileReaderPeer(*reader_).geometry().dataSize;
    }
    const std::vector<uint8_t>& file = stream_.bytes();
    // Checked before allocating and comparing: in a 300-byte file a strip of 172 bytes just fits
    // and one of 173 does not.
    if (size < 0 || kHeaderBytes + static_cast<std::size_t>(size) > file.size()) {
        complain("strip size " + std::to_string(size) + " does not fit the file");
        return;
    }
    std::unique_ptr<uint8_t[]> strip(new uint8_t[static_cast<std::size_t>(size)]);
    record_.stripResult = reader_->readStrip(0, strip.get());
    if (record_.stripResult == 1) {
        if (size > 0 && std::memcmp(strip.get(), file.data() + kHeaderBytes, static_cast<std::size_t>(size)) != 0) {
            complain("strip bytes differ from the file");
        }
    } else if (record_.stripResult != 0) {
        complain("readStrip answered " + std::to_string(record_.stripResult));
    }
}

// Replays the recorded calls with a single open flag. A failed open leaves the flag down, so any
// call after it, a close included, is a breach.
void Session::checkCallDiscipline(std::size_t firstCall) {
    // The reader talks to the stream only between a successful open and its close.
    const std::vector<StreamCall>& calls = stream_.calls();
    bool open = false;
    for (std::size_t i = firstCall; i < calls.size(); ++i) {
        const StreamCall& call = calls[i];
        if (call.op == StreamCall::Op::Open) {
            if (open) complain("stream opened twice");
            open = call.result != 0;
        } else if (!open) {
            complain("stream call " + describe(call) + " while the stream was not open");
        } else if (call.op == StreamCall::Op::Close) {
            open = false;
        }
    }
    if (open || stream_.isOpen()) complain("stream left open after the reader was destroyed");
}

// True when the faulted pass agrees with the reference as far as it got. With 8 reference rows, a
// pass that failed after 3 matching rows is accepted, but one that ended after 3 without failing
// is not.
bool samePrefix(const Pass& reference, const Pass& faulted) {
    // Also keeps std::equal below from running past the end of the reference rows.
    if (faulted.rowsDelivered > reference.rowsDelivered || faulted.rows.size() > reference.rows.size()) {
        return false;
    }
    if (!faulted.failed && faulted.rowsDelivered != reference.rowsDelivered) {
        return false;
    }
    return std::equal(faulted.rows.begin(), faulted.rows.end(), reference.rows.begin());
}

}  // namespace

// Compares the copied colour map bytes and leaves out image.colorMap, as a pointer says nothing
// about equal contents.
bool Attributes::operator==(const Attributes& other) const {
    const hostkit::ImageAttributes& a = image;
    const hostkit::ImageAttributes& b = other.image;
    return a.width == b.width && a.height == b.height && a.bitsPerSample == b.bitsPerSample &&
           a.samplesPerPixel == b.samplesPerPixel && a.photometric == b.photometric &&
           a.paletteKind == b.paletteKind && a.compression == b.compression &&
           a.hasStripByteCount == b.hasStripByteCount && a.stripByteCount == b.stripByteCount &&
           colorMap == other.colorMap;
}

SessionRecord runHostSession(TarnFileAnalyzer& analyzer, hostkit::MemoryStream& stream, const SessionOptions& options) {
    SessionRecord record;
    // The Session is a temporary that ends with this statement, so nothing of it refers to the
    // record once that is returned.
    Session(analyzer, stream, options, record).run();
    return record;
}

// Each entry brings its own leading line break, so the result can follow a context string
// directly, and an empty list adds nothing.
std::string listed(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n  " + line;
    return text;
}

// For streams without injected faults, where a 0 after a successful open is itself a breach. A
// file the reader refuses to open passes if nothing else was wrong.
std::vector<std::string> breachesOnFaithfulStream(const SessionRecord& record) {
    std::vector<std::string> out = record.problems;
    if (record.identifyNamed != record.identifyUnnamed) out.push_back("identify depends on being given the name");
    if (!record.readerMade) out.push_back("no reader");
    if (record.opened == 1) {
        if (record.firstPass.failed || record.restart.failed || record.afterStrip.failed) {
            out.push_back("a row call answered 0");
        }
        if (record.stripResult != 1) out.push_back("readStrip answered 0 on a whole file");
        if (record.reopened != 1) out.push_back("reopening after close failed");
    }
    return out;
}

// Lists where a faulted session gave something other than 0 or the reference's answer. It ignores
// faulted.problems, which callers must check themselves.
std::vector<std::string> departuresFrom(const SessionRecord& reference, const SessionRecord& faulted) {
    std::vector<std::string> out;
    auto zeroOrSame = [&out](const char* what, int32_t ref, int32_t got) {
        if (got != 0 && got != ref) out.push_back(std::string(what) + " answered " + std::to_string(got));
    };
    zeroOrSame("identify", reference.identifyUnnamed, faulted.identifyUnnamed);
    zeroOrSame("identify by name", reference.identifyNamed, faulted.identifyNamed);
    zeroOrSame("open", reference.opened, faulted.opened);
    // Without an open image the later fields were never filled in, and comparing them would report
    // false differences.
    if (!faulted.readerMade || faulted.opened == 0) {
        return out;
    }
    if (!(faulted.attributes == reference.attributes)) out.push_back("attributes or colour map differ");
    const struct {
        const char* name;
        const Pass& ref;
        const Pass& got;
    } passes[] = {{"first pass", reference.firstPass, faulted.firstPass},
                  {"restart", reference.restart, faulted.restart},
                  {"pass after the strip", reference.afterStrip, faulted.afterStrip}};
    for (const auto& p : passes) {
        if (!samePrefix(p.ref, p.got)) out.push_back(std::string(p.name) + ": delivered rows differ");
    }
    zeroOrSame("readStrip", reference.stripResult, faulted.stripResult);
    zeroOrSame("reopen", reference.reopened, faulted.reopened);
    // Row 0 counts only if the reopen worked; a reopen that answered 0 is an allowed outcome and
    // leaves this pass empty.
    if (faulted.reopened == 1 && !samePrefix(reference.reopenedRow0, faulted.reopenedRow0)) {
        out.push_back("row 0 after reopening differs");
    }
    return out;
}

}  // namespace hostsession
