#include "commands/Failure.h"

namespace tarnpcx {

namespace {

// {detail} and {subject} stand for the failure's own words.
struct Wording {
    FailureKind kind;
    const char* text;
    int status;
};

constexpr Wording kWordings[] = {
    {FailureKind::Unreadable, "{detail}", kExitFailure},
    {FailureKind::BadContainer, "{detail}", kExitFailure},
    {FailureKind::NotRecognised, "{detail}", kExitFailure},
    {FailureKind::Refused, "{detail}", kExitFailure},
    {FailureKind::NoSuchPage, "has no page {detail}", kExitFailure},
    {FailureKind::OnePictureOnly,
     "standard output takes one picture and this DCX container holds {detail} pages: choose one with --page N",
     kExitFailure},
    {FailureKind::NoPixels, "unsupported layout: {detail} holds no pixels to convert", kExitFailure},
    {FailureKind::TooLarge, "image too large: {detail} (--max-pixels sets it)", kExitFailure},
    {FailureKind::Damaged, "{detail} (--recover writes what it holds)", kExitFailure},
    {FailureKind::Recovered, "{detail}; wrote what it holds to {subject}", kExitFailure},
    {FailureKind::ReadFailed, "cannot read: {detail}", kExitFailure},
    {FailureKind::ReaderFailed, "the reader failed on row {detail}", kExitFailure},
    {FailureKind::Interrupted, "interrupted", kExitFailure},
    {FailureKind::OutputIsInput, "the output {subject} is the input file", kExitFailure},
    {FailureKind::OutputIsFolder,
     "cannot write {subject}: it is a folder (to convert into a folder use -o {subject})", kExitFailure},
    {FailureKind::OutputExists, "cannot write {subject}: it exists (use --force to replace it)", kExitFailure},
    {FailureKind::OutputFailed, "{detail}", kExitFailure},
    {FailureKind::WriteFailed, "cannot write {subject}: {detail}", kExitFailure},
    {FailureKind::NeedsOutputName, "standard input needs an output name: tarnpcx convert - OUT", kExitFailure},
    {FailureKind::SameOutput, "not converted: {detail} also goes to {subject}", kExitFailure},
    {FailureKind::NoAnalyzer, "the reader module could not make an analyzer", kExitFailure},
    {FailureKind::NoAnalyzerForFile, "the reader module could not make an analyzer (out of memory)", kExitFailure},
    {FailureKind::FolderNotMade, "cannot create the folder {subject}: {detail}", kExitFailure},
    {FailureKind::StandardOutputFailed, "cannot write to standard output: {detail}", kExitFailure},
    {FailureKind::RunInterrupted, "interrupted; unfinished output removed", kExitFailure},
    {FailureKind::ModuleNotFound, "{detail}", kExitFailure},
    {FailureKind::NotAReaderModule, "{subject} is not an image file reader module", kExitFailure},
};

const Wording& wordingOf(FailureKind kind) {
    for (const Wording& wording : kWordings) {
        if (wording.kind == kind) {
            return wording;
        }
    }
    return kWordings[0];  // every kind is in the table; a test holds it so
}

// One pass over the wording, so that a name or detail holding "{detail}"
// stays as it is.
std::string fill(const char* wording, const Failure& failure) {
    static const std::string kDetail = "{detail}";
    static const std::string kSubject = "{subject}";
    const std::string text = wording;
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, kDetail.size(), kDetail) == 0) {
            out += failure.detail;
            at += kDetail.size();
        } else if (text.compare(at, kSubject.size(), kSubject) == 0) {
            out += failure.subject;
            at += kSubject.size();
        } else {
            out += text[at++];
        }
    }
    return out;
}

}  // namespace

std::string failureText(const Failure& failure) {
    const std::string text = fill(wordingOf(failure.kind).text, failure);
    return failure.page != 0 ? "page " + std::to_string(failure.page) + ": " + text : text;
}

std::string failureLine(const Failure& failure, const std::string& input) {
    return "tarnpcx: " + (input.empty() ? "" : input + ": ") + failureText(failure);
}

int exitStatus(FailureKind kind) { return wordingOf(kind).status; }

}  // namespace tarnpcx
