// pack: pages gathered into one DCX container, converted where they are
// pictures and copied where they are PCX already.

#include "commands/PackDcx.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "commands/ConvertFile.h"
#include "options/OptionRules.h"
#include "commands/PictureToPcx.h"
#include "input/DcxDirectory.h"
#include "input/InputFile.h"
#include "input/PictureReader.h"
#include "input/Pictures.h"
#include "output/file/OutputTarget.h"
#include "platform/Files.h"
#include "text/Text.h"

namespace tarnpcx {

namespace {

// Lets a unique_ptr own a std::FILE*, so that the many early returns of packDcx close the scratch
// file without a line of their own.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Copies `length` bytes from `offset` of `input` to `out`; empty or why not.
std::string copyBytes(const InputFile& input, int64_t offset, int64_t length, std::FILE* out) {
    // One 64 KiB buffer serves the whole copy, so memory does not grow with the page.
    std::vector<uint8_t> piece(1 << 16);
    while (length > 0) {
        std::string error;
        // The smaller of the buffer and what is left: 100000 bytes go as 65536, then 34464.
        const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(length, static_cast<int64_t>(piece.size())));
        const std::size_t got = input.readAt(offset, piece.data(), want, &error);
        // Nothing read while bytes are still owed is a failure even without an error text; going
        // on would loop for ever, as `length` would no longer shrink.
        if (got == 0) return error.empty() ? "the file ends early" : error;
        if (std::fwrite(piece.data(), 1, got, out) != got) return platform::errorText(errno);
        // Both move by what was read, not by what was asked for, so a short read is simply
        // followed by another.
        offset += static_cast<int64_t>(got);
        length -= static_cast<int64_t>(got);
    }
    return "";
}

}  // namespace

// Works in three stages: the output is checked for refusals, every page is gathered in a scratch
// file, and only then is the output opened, given the directory and the pages, and committed. A
// page that fails in the second stage therefore returns before the output is opened.
std::vector<std::pair<std::string, Failure>> packDcx(TarnFileAnalyzer& analyzer, const PackRequest& request) {
    using Failures = std::vector<std::pair<std::string, Failure>>;
    const std::string outputName = outputLabel(request.output);
    // The empty first string marks a failure of the output itself, where a page's failure carries
    // that page's name.
    const auto outputFailure = [&](FailureKind kind, std::string detail = "") {
        return Failures{{"", Failure{kind, std::move(detail), outputName}}};
    };
    const auto tooManyPages = [](const std::string& count) {
        return Failures{{"", Failure{FailureKind::TooManyPages,
                                     count + "; a DCX container holds at most " + std::to_string(kDcxMostPages) +
                                         " pages"}}};
    };
    // Counts the inputs before any is opened. One input may be a container of several pages, so
    // addPage counts again as pages are added.
    if (request.pages.size() > static_cast<std::size_t>(kDcxMostPages)) {
        return tooManyPages(std::to_string(request.pages.size()));
    }
    // Asked without an input name first, for what concerns the output alone; the loop below asks
    // again with each page.
    OutputRefusal refusal = refuseOutput("", request.output, request.replace);
    switch (refusal.kind) {
        case OutputRefusal::Kind::None: break;
        case OutputRefusal::Kind::IsInput: return outputFailure(FailureKind::OutputIsInput);
        case OutputRefusal::Kind::IsFolder: return outputFailure(FailureKind::OutputIsFolder);
        case OutputRefusal::Kind::Exists: return outputFailure(FailureKind::OutputExists);
        case OutputRefusal::Kind::Unusable: return outputFailure(FailureKind::OutputFailed, refusal.error);
    }
    // Passes true for `replace` and looks only at IsInput, since the caller's own choice on
    // replacing was applied above.
    for (const std::string& page : request.pages) {
        if (refuseOutput(page, request.output, true).kind == OutputRefusal::Kind::IsInput) {
            return outputFailure(FailureKind::OutputIsInput);
        }
    }
    // The pages go to a scratch file first: the directory in front of them
    // needs their sizes.
    std::unique_ptr<std::FILE, FileCloser> spool(platform::unnamedTemporaryStream());
    if (spool == nullptr) {
        return outputFailure(FailureKind::WriteFailed, std::string("a scratch file: ") + platform::errorText(errno));
    }
    std::vector<int64_t> sizes;
    int64_t written = 0;
    // False once the pages are more than a directory holds.
    const auto addPage = [&]() {
        // A page's size is how far the stream moved since the last page ended: positions 1000 and
        // then 2500 give sizes 1000 and 1500. It must be called once after each page, before
        // anything else is written, or two pages would share one size.
        const long at = std::ftell(spool.get());
        sizes.push_back(at - written);
        written = at;
        // The page just added is counted, so a container of exactly kDcxMostPages still passes.
        return sizes.size() <= static_cast<std::size_t>(kDcxMostPages);
    };
    // Damage that did not stop the packing. It is returned only after the commit; a later failure
    // is returned without it.
    Failures recovered;
    for (const std::string& name : request.pages) {
        const std::string shown = displayName(name);
        const auto pageFailure = [&](Failure failure) { return Failures{{shown, std::move(failure)}}; };
        InputFile input;
        const InputPictures listed = listPictures(input, name);
        if (listed.problem != InputPictures::Problem::None) {
            return pageFailure({listed.problem == InputPictures::Problem::Unreadable ? FailureKind::Unreadable
                                                                                     : FailureKind::BadContainer,
                                listed.error});
        }
        // The second argument fills `head` and also gives the number of bytes read, so a file
        // shorter than eight bytes is judged by what it has.
        uint8_t head[8] = {};
        const PictureFormat format =
            listed.container ? PictureFormat::None : pictureFormatOf(head, input.readAt(0, head, sizeof head));
        if (format != PictureFormat::None) {
            // `checkBeforeWriting` stays false: a picture that fails halfway leaves its rows only
            // in the scratch file, which is then dropped.
            PictureToPcx settings;
            settings.colors = request.pcx;
            settings.maxPixels = request.maxPixels;
            settings.threads = request.threads;
            std::vector<Failure> failures = writePictureAsPcx(input, spool.get(), "a scratch file", settings);
            if (!failures.empty()) return pageFailure(failures.front());
            if (!addPage()) return tooManyPages("more than " + std::to_string(kDcxMostPages) + " in these inputs");
            continue;
        }
        for (const Picture& picture : listed.pictures) {
            // Copied only once the module takes it as PCX and its data holds
            // what convert would need: a stand-in trailer tells convert's
            // words for a page that lost its own.
            ImageSource image;
            switch (image.open(analyzer, input, picture.offset, picture.length, request.palette, true)) {
                case OpenOutcome::Opened: break;
                case OpenOutcome::Unreadable: return pageFailure({FailureKind::Unreadable, image.error(), "", picture.page});
                case OpenOutcome::NotRecognised: {
                    // Only a file outside a container can be judged by its own name; when that
                    // names a picture format, the message is built from it instead of the module's
                    // error.
                    const std::string named = listed.container ? "" : pictureNamedBy(name);
                    return pageFailure({FailureKind::NotRecognised,
                                        named.empty() ? image.error() : notThePicture(named, input.size()), "",
                                        picture.page});
                }
                case OpenOutcome::Refused: return pageFailure({FailureKind::Refused, image.error(), "", picture.page});
            }
            // A refusal ends the packing, while damage is only noted and the page is still copied
            // below.
            PageVerdict verdict = checkPage(image, input, picture, request.recover, request.maxPixels);
            if (!verdict.refusal.empty()) {
                Failure reason = std::move(verdict.refusal.front());
                reason.page = picture.page;
                return pageFailure(std::move(reason));
            }
            if (!verdict.damage.empty()) {
                recovered.push_back({shown, Failure{FailureKind::PackedDamaged, verdict.damage, outputName, picture.page}});
            }
            // Takes the page's bytes from the input and not from the opened image, so the copy is
            // unchanged, damage included.
            const std::string error = copyBytes(input, picture.offset, picture.length, spool.get());
            if (!error.empty()) return pageFailure({FailureKind::ReadFailed, error, "", picture.page});
            if (!addPage()) return tooManyPages("more than " + std::to_string(kDcxMostPages) + " in these inputs");
        }
    }
    // `sizes` is in the order the pages were spooled, which is the order they follow the directory
    // in.
    const std::vector<uint8_t> directory = writeDcxDirectory(sizes);
    if (directory.empty()) {
        return outputFailure(FailureKind::WriteFailed, "the pages pass the 4 GiB a DCX directory's offsets reach");
    }
    // The stream turns from writing to reading here, which C allows only after a flush or a seek.
    // The flush also brings out a write error that buffering had held back.
    if (std::fflush(spool.get()) != 0 || std::fseek(spool.get(), 0, SEEK_SET) != 0) {
        return outputFailure(FailureKind::WriteFailed, std::string("a scratch file: ") + platform::errorText(errno));
    }
    OutputTarget target;
    if (!target.open(request.output)) {
        return outputFailure(FailureKind::OutputFailed, target.error());
    }
    std::FILE* out = target.stream();
    // The directory goes first, then the scratch file as it stands.
    bool ok = std::fwrite(directory.data(), 1, directory.size(), out) == directory.size();
    std::vector<uint8_t> piece(1 << 16);
    while (ok) {
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), spool.get());
        if (got == 0) break;
        ok = std::fwrite(piece.data(), 1, got, out) == got;
    }
    // With errno at 0 the message falls back to an I/O error, so that it still names a cause.
    if (!ok || std::fflush(out) != 0) {
        return outputFailure(FailureKind::WriteFailed, platform::errorText(errno != 0 ? errno : EIO));
    }
    // The returns above leave the target uncommitted. An interruption is told apart from other
    // failures by stopped().
    if (!target.commit(request.replace)) {
        return outputFailure(target.stopped() ? FailureKind::Interrupted : FailureKind::OutputFailed, target.error());
    }
    return recovered;
}

}  // namespace tarnpcx
