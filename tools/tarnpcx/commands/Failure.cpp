// The words and exit status of every failure, in one table.

#include "commands/Failure.h"

#include "text/Text.h"

namespace tarnpcx {

namespace {

// {detail} and {subject} stand for the failure's own words. A switch, so
// that the compiler holds every kind to have its line.
struct Wording {
    // A template from wordingOf's table, pointing at a string literal, so it stays valid after the
    // Wording that carried it is gone.
    const char* text;
    // What exitStatus hands back for the kind. It depends on the kind alone, not on the failure's
    // detail, subject or page.
    int status;
    // Null for a kind with nothing to add, which is what a two-value row in the table leaves it
    // as. failureReport tests for null before it prints.
    const char* hint = nullptr;  // a line of its own after the failure's
};

// Every public function below gets its words or status here, so changing a row changes the message
// and the exit status together. Rows whose text is just {detail} leave the whole sentence to
// whoever built the Failure.
Wording wordingOf(FailureKind kind) {
    switch (kind) {
        case FailureKind::Unreadable: return {"{detail}", kExitFailure};
        case FailureKind::BadContainer: return {"{detail}", kExitFailure};
        case FailureKind::NotRecognised: return {"{detail}", kExitFailure};
        case FailureKind::Refused: return {"{detail}", kExitFailure};
        case FailureKind::NoSuchPage: return {"has no page {detail}", kExitFailure};
        case FailureKind::OnePictureOnly:
            return {"standard output takes one picture and this DCX container holds {detail} pages: "
                    "choose one with --page N",
                    kExitFailure};
        case FailureKind::OnePictureOnlyStream:
            return {"{subject} is a device or pipe, which takes one picture, and this DCX container holds "
                    "{detail} pages: choose one with --page N",
                    kExitFailure};
        case FailureKind::NoPixels: return {"unsupported layout: {detail} holds no pixels to convert", kExitFailure};
        case FailureKind::TooLarge: return {"image too large: {detail} (--max-pixels sets it)", kExitFailure};
        case FailureKind::Damaged: return {"{detail} (--recover writes what it holds)", kExitFailure};
        // The exit status is still a failure although an output was written, so a script can tell
        // a recovered picture from a sound one. PackedDamaged follows the same rule.
        case FailureKind::Recovered: return {"{detail}; wrote what it holds to {subject}", kExitFailure};
        case FailureKind::PackedDamaged: return {"{detail}; packed as it is into {subject}", kExitFailure};
        case FailureKind::TooLittleHeld:
            // Here {subject} is the fill-in limit and not a file name, yet it passes through the
            // same escaping as a name.
            return {"{detail}; too little to recover (--recover fills in at most {subject})", kExitFailure};
        case FailureKind::ReadFailed: return {"cannot read: {detail}", kExitFailure};
        case FailureKind::ReaderFailed: return {"the reader failed on row {detail}", kExitFailure};
        case FailureKind::Interrupted: return {"interrupted", kExitFailure};
        case FailureKind::OutOfMemory: return {"out of memory", kExitFailure};
        case FailureKind::PictureUnreadable: return {"{detail}", kExitFailure};
        case FailureKind::PictureNotHeld: return {"not written: the picture {detail}", kExitFailure};
        case FailureKind::PcxTooLarge: return {"too large for PCX: {detail}", kExitFailure};
        case FailureKind::PictureToPcxOnly:
            return {"a {detail} picture is converted to PCX only (OUT.pcx, or --format pcx)", kExitFailure};
        case FailureKind::PaletteFileUnusable: return {"the palette file {subject} is unusable: {detail}", kExitFailure};
        // Exits with the usage status like Usage does, but carries no hint, so failureReport
        // prints one line for it.
        case FailureKind::OptionServesNone: return {"{detail}", kExitUsage};
        case FailureKind::TooManyPages:
            return {"too many pages: {detail}", kExitFailure};
        case FailureKind::OutputIsInput: return {"the output {subject} is the input file", kExitFailure};
        case FailureKind::OutputIsFolder:
            return {"cannot write {subject}: it is a folder (to convert into a folder use -o {subject})",
                    kExitFailure};
        case FailureKind::OutputExists:
            return {"cannot write {subject}: it exists (use --force to replace it)", kExitFailure};
        case FailureKind::OutputFailed: return {"{detail}", kExitFailure};
        case FailureKind::WriteFailed: return {"cannot write {subject}: {detail}", kExitFailure};
        case FailureKind::NeedsOutputName:
            return {"standard input needs an output name: tarnpcx convert - OUT", kExitFailure};
        case FailureKind::SameOutput: return {"not converted: {detail} also goes to {subject}", kExitFailure};
        case FailureKind::PagesKept:
            return {"{detail} pages failed, and left nothing; the pages written are finished and kept",
                    kExitFailure};
        case FailureKind::NoAnalyzer: return {"the reader module could not make an analyzer", kExitFailure};
        case FailureKind::NoAnalyzerForFile:
            return {"the reader module could not make an analyzer (out of memory)", kExitFailure};
        case FailureKind::FolderNotMade: return {"cannot create the folder {subject}: {detail}", kExitFailure};
        case FailureKind::StandardOutputFailed: return {"cannot write to standard output: {detail}", kExitFailure};
        case FailureKind::OutputIsTerminal:
            return {"not writing a picture to a terminal: redirect standard output or name an output file",
                    kExitFailure};
        case FailureKind::RunInterrupted: return {"interrupted; unfinished output removed", kExitFailure};
        case FailureKind::StreamInterrupted:
            return {"interrupted; what went to {subject} is unfinished (a stream keeps what it got)", kExitFailure};
        // The one kind that exits with success: the stop came too late to cost any output.
        case FailureKind::InterruptedWhenDone:
            return {"interrupted once every output was finished; nothing removed", kExitSuccess};
        case FailureKind::ModuleNotFound: return {"{detail}", kExitFailure};
        case FailureKind::NotAReaderModule: return {"{subject} is not an image file reader module", kExitFailure};
        // The one row with a hint. With no input name, failureReport gives "tarnpcx: " and the
        // detail on one line, then the hint on the next.
        case FailureKind::Usage: return {"{detail}", kExitUsage, "Try 'tarnpcx --help'."};
        case FailureKind::NoInputMatched: return {"{detail}", kExitFailure};
        case FailureKind::Unexpected: return {"{detail}", kExitFailure};
        case FailureKind::UnexpectedUnknown: return {"stopped by an unexpected error", kExitFailure};
    }
    // Reached only for a value that matches no case above. It falls back on the failure's own
    // words and a failing status, and keeps the function from ending without a return.
    return {"{detail}", kExitFailure};
}

// One pass over the wording, so that a name or detail holding "{detail}"
// stays as it is.
std::string fill(const char* wording, const Failure& failure) {
    static const std::string kDetail = "{detail}";
    static const std::string kSubject = "{subject}";
    const std::string text = wording;
    std::string out;
    // The loop header has no step: each branch moves `at` on itself, past a whole marker or by one
    // character, so the loop always ends.
    for (std::size_t at = 0; at < text.size();) {
        // Near the end of the text compare looks at the shorter remainder, which then differs from
        // the marker, so no length check is needed. `at` is below the size here, so it cannot
        // throw.
        if (text.compare(at, kDetail.size(), kDetail) == 0) {
            // The detail goes in as it stands, while the subject is escaped as a name. With detail
            // "disk full" and a subject that escaping leaves as out.png, "cannot write {subject}:
            // {detail}" becomes "cannot write out.png: disk full".
            out += failure.detail;
            at += kDetail.size();
        } else if (text.compare(at, kSubject.size(), kSubject) == 0) {
            out += escapedName(failure.subject);
            at += kSubject.size();
        } else {
            out += text[at++];
        }
    }
    return out;
}

}  // namespace

// The page prefix is added outside the template, so it works for every kind and no row has to
// mention it. NoSuchPage with detail "9" gives "has no page 9" when page is 0, and "page 2: has no
// page 9" when page is 2.
std::string failureText(const Failure& failure) {
    const std::string text = fill(wordingOf(failure.kind).text, failure);
    return failure.page != 0 ? "page " + std::to_string(failure.page) + ": " + text : text;
}

// The input name is escaped by itself, and oneLine runs over the finished failure text, because
// the detail was filled in raw. The result has no newline of its own at the end; failureReport
// adds it.
std::string failureLine(const Failure& failure, const std::string& input) {
    return "tarnpcx: " + (input.empty() ? "" : escapedName(input) + ": ") + oneLine(failureText(failure));
}

// The hint is fetched apart from the line, since failureLine gives only the main wording.
std::string failureReport(const Failure& failure, const std::string& input) {
    const char* const hint = wordingOf(failure.kind).hint;
    return failureLine(failure, input) + "\n" + (hint != nullptr ? std::string(hint) + "\n" : "");
}

int exitStatus(FailureKind kind) { return wordingOf(kind).status; }

}  // namespace tarnpcx
