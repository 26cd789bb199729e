// Wildcards in the input files, where the system leaves them to the tool.

#include "cli/InputPatterns.h"

#include <cstddef>
#include <vector>

#include "platform/Files.h"

namespace tarnpcx {

std::string expandInputPatterns(Options& options) {
    // The inputs: all files, but the output of pack and of convert IN OUT.
    const bool oneInput = options.command == Command::Convert && !options.hasOutputDir;
    const std::size_t first = options.command == Command::Pack ? 1 : 0;
    const std::size_t end = oneInput ? 1 : options.files.size();
    std::vector<std::string> files(options.files.begin(), options.files.begin() + static_cast<std::ptrdiff_t>(first));
    for (std::size_t i = first; i < options.files.size(); ++i) {
        const std::string& argument = options.files[i];
        std::vector<std::string> matched;
        const platform::PatternMatch match =
            i < end && argument != "-" ? platform::filesMatching(argument, matched) : platform::PatternMatch::NotAPattern;
        if (match == platform::PatternMatch::NoMatch) {
            return "no file matches " + argument;
        }
        if (match == platform::PatternMatch::NotAPattern) {
            files.push_back(argument);
            continue;
        }
        if (oneInput && matched.size() > 1) {
            return argument + " matches " + std::to_string(matched.size()) +
                   " files, and convert IN OUT takes one: convert them with -o OUTDIR";
        }
        files.insert(files.end(), matched.begin(), matched.end());
    }
    options.files = std::move(files);
    return "";
}

}  // namespace tarnpcx
