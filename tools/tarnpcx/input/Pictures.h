#ifndef TARNPCX_TOOL_PICTURES_H
#define TARNPCX_TOOL_PICTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "input/InputFile.h"

// The pictures of one input, listed the same way for every command: a PCX
// file is one picture, a DCX container one per page.
namespace tarnpcx {

struct Picture {
    int32_t page = 0;  // of a DCX container, from 1; 0 for a PCX file
    int64_t offset = 0;
    int64_t length = 0;
};

struct InputPictures {
    enum class Problem {
        None,
        Unreadable,    // the input cannot be read
        BadContainer,  // a DCX container whose directory cannot be used
    };
    Problem problem = Problem::None;
    std::string error;  // why, when there is a problem
    bool container = false;
    std::vector<Picture> pictures;  // none when there is a problem
};

// Loads the input `name` into `input`, which the pictures' ranges are of.
InputPictures listPictures(InputFile& input, const std::string& name);

// What a batch learns of an input before converting any: whether it can be
// read, and how many pages it has. Only files are looked into; the bytes of
// a pipe can be read only once, by its conversion.
struct InputSurvey {
    std::string unreadable;  // why it cannot be read, when it cannot
    int32_t pages = 0;       // of a DCX container whose directory is usable; else 0
    bool picture = false;    // a PNG or netpbm picture, to be written as PCX
    bool lookedInto = false;  // a file whose bytes were read: `picture` says which kind it is
};
InputSurvey surveyInput(const std::string& name);

}  // namespace tarnpcx

#endif
