#ifndef TARNPCX_TOOL_OUTPUT_TARGET_H
#define TARNPCX_TOOL_OUTPUT_TARGET_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "output/file/SafeOutputFile.h"

// Where one picture goes, and whether it may go there: a file, which
// appears only when complete, or standard output ("-").
namespace tarnpcx {

// "standard output" for "-", else the name.
std::string outputLabel(const std::string& output);

// Whether `output` is standard output on a terminal: "-", or a name that
// leads to the same terminal. A picture there would only garble the screen.
bool outputIsTerminal(const std::string& output);

// Why a picture must not be written to `output`, found before it is decoded.
struct OutputRefusal {
    enum class Kind { None, IsInput, IsFolder, Exists, Unusable } kind = Kind::None;
    std::string error;  // for Unusable: why, naming the output
};
OutputRefusal refuseOutput(const std::string& input, const std::string& output, bool replace);

// Standard output is a pipe whose reader has gone: what failed to go there
// is a broken pipe, not a fault to report.
bool standardOutputBroken();

// Where one picture goes. A file is written under a hidden name; standard
// output gets the bytes as they are made, so a picture that fails after its
// first bytes leaves them there (the conversion makes sure only a read or
// write error can).
class OutputTarget {
public:
    OutputTarget();
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // False when it cannot be made; error() says why, naming the output.
    bool open(const std::string& output);
    std::FILE* stream() const;
    // Makes the complete picture appear: moves the file into place (never
    // over an existing one unless `replace`), or sends standard output the
    // rest of it.
    bool commit(bool replace);
    // The commit failed because a stop came before it: nothing was moved.
    bool stopped() const { return file_.stopped(); }

    const std::string& error() const { return error_; }

private:
    class StandardOutput;
    std::unique_ptr<StandardOutput> standard_;  // set for "-"
    SafeOutputFile file_;
    std::string error_;
};

}  // namespace tarnpcx

#endif
