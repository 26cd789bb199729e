// The pictures of an input, listed once for every command.

#include "input/Pictures.h"

#include <cerrno>
#include <cstring>

#include "input/DcxDirectory.h"
#include "input/PictureReader.h"
#include "platform/Files.h"

namespace tarnpcx {

// Turns an input into a list of byte ranges, one per picture, and sums that up for a batch.
// listPictures loads the input, looks for the DCX magic, and gives either the whole file or one
// range per directory page. surveyInput calls it on regular files alone and reduces the result to
// a page count, a picture flag or a reason.
InputPictures listPictures(InputFile& input, const std::string& name) {
    InputPictures listed;
    listed.error = input.load(name);
    if (!listed.error.empty()) {
        listed.problem = InputPictures::Problem::Unreadable;
        return listed;
    }
    uint8_t magic[kDcxMagicBytes] = {};
    if (!startsLikeDcx(magic, input.readAt(0, magic, sizeof magic))) {
        listed.pictures.push_back({0, 0, input.size()});
        return listed;
    }
    listed.container = true;
    const DcxDirectory directory = readDcxDirectory(input);
    if (!directory.error.empty()) {
        listed.problem = InputPictures::Problem::BadContainer;
        listed.error = directory.error;
        return listed;
    }
    for (std::size_t i = 0; i < directory.pages.size(); ++i) {
        const DcxPage& page = directory.pages[i];
        // Pages count from 1, so directory index 0 becomes page 1 and 0 stays free to mean no
        // container.
        listed.pictures.push_back({static_cast<int32_t>(i + 1), page.offset, page.length});
    }
    return listed;
}

InputSurvey surveyInput(const std::string& name) {
    InputSurvey survey;
    platform::FileStatus info;
    if (name == "-") {
        return survey;
    }
    if (!platform::statusOf(name, info)) {
        // errno is read right after the failed call, before another call can change it.
        survey.unreadable = "cannot read: " + platform::errorText(errno);
        return survey;
    }
    if (info.kind != platform::FileKind::Regular) {
        return survey;
    }
    InputFile input;
    const InputPictures listed = listPictures(input, name);
    // A container with a bad directory still counts as looked into: its pages stay 0 and
    // `unreadable` stays empty.
    survey.lookedInto = listed.problem != InputPictures::Problem::Unreadable;
    if (listed.problem == InputPictures::Problem::Unreadable) {
        survey.unreadable = listed.error;
    } else if (listed.container && listed.problem == InputPictures::Problem::None) {
        survey.pages = static_cast<int32_t>(listed.pictures.size());
    } else if (!listed.container) {
        uint8_t head[8] = {};
        survey.picture = pictureFormatOf(head, input.readAt(0, head, sizeof head)) != PictureFormat::None;
    }
    return survey;
}

}  // namespace tarnpcx
