#ifndef TARNPCX_TOOL_CHECK_REPORT_H
#define TARNPCX_TOOL_CHECK_REPORT_H

// check's findings for one picture, and their text and JSON forms.

#include <cstdint>
#include <string>
#include <vector>

#include "input/InputFile.h"
#include "TarnFileAnalyzer.h"

namespace tarnpcx {

// What `check` finds in one picture (a PCX file or a DCX page): whether the
// module opens it, how its run-length data fits the header, and the header
// fields readers disagree about. Problems make the exit status 1; notes
// are legal oddities.
struct CheckFinding {
    bool problem = false;
    std::string topic;  // "data", "runs", "padding", "trailer", "header", "open", "layout"
    std::string text;
};

struct CheckResult {
    std::string name;
    int32_t page = 0;  // of a DCX container; 0 for a PCX file
    bool opened = false;
    std::vector<CheckFinding> findings;
    std::string json;  // the measured facts as JSON members, without braces

    bool clean() const;
};

// Every picture of the input; a container whose directory is unusable
// gives one result with that problem.
std::vector<CheckResult> checkInput(TarnFileAnalyzer& analyzer, const std::string& name);

// An aligned block, only the problems (one "NAME: problem" line each), or
// one JSON object on one line.
std::string checkText(const CheckResult& result);
std::string checkProblems(const CheckResult& result);
std::string checkJson(const CheckResult& result);

}  // namespace tarnpcx

#endif
