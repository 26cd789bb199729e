#ifndef TARNPCX_TOOL_COMMAND_LINE_H
#define TARNPCX_TOOL_COMMAND_LINE_H

// Reading the command line into Options, and the table it is read by.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "options/Options.h"

namespace tarnpcx {

struct ParsedCommandLine {
    Options options;
    std::string error;  // set for a usage error
};

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

// What an option's value is. The parser checks the value itself; the kind
// tells shell completion what to offer.
enum class OptionValue {
    None,
    Text,
    Number,
    Word,  // one of the option's words
    Folder,
    File,
    // Attached (--name=WORD), or the next argument when it is one of the
    // option's words: so `info --palette FILE` keeps FILE as a file.
    OptionalWord,
};

// One option of the table the parser reads, for completion and its tests.
struct OptionInfo {
    std::string longName;
    char shortName = 0;  // 0 when it has none
    OptionValue value = OptionValue::None;
    std::vector<std::string> words;     // Word and OptionalWord: the words it takes; Text: some it takes
    std::vector<std::string> commands;  // the commands it belongs to
    // Of each of those commands: the words that serve it (--palette's differ),
    // and whether an OptionalWord may stand alone there (info --palette).
    std::map<std::string, std::vector<std::string>> wordsIn;
    std::vector<std::string> aloneIn;
};

std::vector<OptionInfo> optionTable();
std::vector<std::string> commandNames();
// The command of that name; false for none.
bool commandNamed(const std::string& name, Command& command);

}  // namespace tarnpcx

#endif
