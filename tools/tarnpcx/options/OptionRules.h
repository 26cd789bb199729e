#ifndef TARNPCX_TOOL_OPTION_RULES_H
#define TARNPCX_TOOL_OPTION_RULES_H

// Which option serves which task: the one table the parser, the commands
// and the shell completion read, so that an option is either honoured or
// refused, never taken and ignored.

#include <string>
#include <vector>

#include "output/Formats.h"

namespace tarnpcx {

enum class Command { Help, Version, Info, Convert, Check, Pack };

// What a run does with one input.
enum class Task : unsigned {
    Info,          // info on a PCX or DCX file
    Check,         // check on one
    PcxToPng,      // convert: PCX or DCX to PNG
    PcxToNetpbm,   // convert: to PBM, PGM, PPM, PNM or PAM
    PcxToPcx,      // convert: PCX rewritten as PCX, in its own layout and colours
    PictureToPcx,  // convert: a PNG or netpbm picture written as PCX
    PackPcx,       // pack: a PCX page, or a DCX's pages, copied
    PackPicture,   // pack: a picture written as a PCX page
};
using Tasks = unsigned;
constexpr Tasks taskBit(Task task) { return 1u << static_cast<unsigned>(task); }

// PCX or DCX; PNG or netpbm.
enum class InputKind { Pcx, Picture };

Command commandOf(Task task);
Tasks tasksOf(Command command);
// What convert does with an input of `kind` asked for `format`; a picture
// is only ever written as PCX.
Task convertTask(InputKind kind, OutputFormat format);
Task packTask(InputKind kind);
// The input kinds a task reads, and the extensions of their files.
InputKind inputOf(Task task);
std::vector<std::string> inputExtensions(InputKind kind);
// "PNG picture" or "netpbm picture" when the name's extension is a
// picture's; empty for other names.
std::string pictureNamedBy(const std::string& name);
// What pack writes: a DCX container.
std::vector<std::string> packOutputExtensions();
// The formats convert writes from an input of `kind`.
std::vector<std::string> outputFormatsFrom(InputKind kind);

// An option as the command line gave it: its long name, its word where the
// word decides what it serves (--palette standard), and its spelling.
struct GivenOption {
    std::string name;
    std::string word;
    std::string spelled;
};

// Every task an option serves, whatever its word; 0 for one the table does
// not hold.
Tasks tasksOfOption(const std::string& name);
// The tasks an option serves with this word ("" for none); 0 for an option
// the table does not hold (--help, --version: every command's).
Tasks tasksServedBy(const std::string& name, const std::string& word);
// The words of an option that the table tells apart, and those that serve
// one of `tasks` ("" standing for the option given alone).
std::vector<std::string> wordsServing(const std::string& name, Tasks tasks);

// Why the first of `given` serves none of `tasks` (what the run will do),
// as a usage error; empty when each serves one.
std::string optionServingNone(const std::vector<GivenOption>& given, Tasks tasks);

}  // namespace tarnpcx

#endif
