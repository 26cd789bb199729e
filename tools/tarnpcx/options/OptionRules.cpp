// The table of which option serves which task, and the questions the
// parser, the commands and the completion ask of it.

#include "options/OptionRules.h"

#include <iterator>

#include "text/Text.h"

namespace tarnpcx {

namespace {

// One row ties a task to its command, the kind of input it reads and its wording in refusals.
// Lookups scan these rows, while the option rules below carry sets of the same tasks as bit masks,
// so checking whether an option serves a run comes down to ANDing two masks.
struct TaskEntry {
    Task task;
    Command command;
    InputKind input;
    const char* words;  // as a refusal names it
};

// Row order matters twice: refusals list tasks in this order, and the first row is what entryOf
// falls back to. A task without a row would be missing from tasksOf and from refusal texts.
constexpr TaskEntry kTasks[] = {
    {Task::Info, Command::Info, InputKind::Pcx, "info"},
    {Task::Check, Command::Check, InputKind::Pcx, "check"},
    {Task::PcxToPng, Command::Convert, InputKind::Pcx, "PCX to PNG"},
    {Task::PcxToNetpbm, Command::Convert, InputKind::Pcx, "PCX to netpbm"},
    {Task::PcxToPcx, Command::Convert, InputKind::Pcx, "PCX to PCX"},
    {Task::PictureToPcx, Command::Convert, InputKind::Picture, "PNG/netpbm to PCX"},
    {Task::PackPcx, Command::Pack, InputKind::Pcx, "PCX pages copied"},
    {Task::PackPicture, Command::Pack, InputKind::Picture, "pictures written as PCX pages"},
};

// With Task's order giving the bit positions, this is 4 | 8 | 16 = 28, and kConvert adds 32 to
// make 60.
constexpr Tasks kFromPcx = taskBit(Task::PcxToPng) | taskBit(Task::PcxToNetpbm) | taskBit(Task::PcxToPcx);
constexpr Tasks kConvert = kFromPcx | taskBit(Task::PictureToPcx);
constexpr Tasks kPack = taskBit(Task::PackPcx) | taskBit(Task::PackPicture);
// A picture's colours made into PCX, by convert or pack. PCX rewritten as
// PCX keeps its own layout and colours: these are refused there.
constexpr Tasks kPictureColors = taskBit(Task::PictureToPcx) | taskBit(Task::PackPicture);
constexpr Tasks kEveryTask = kConvert | kPack | taskBit(Task::Info) | taskBit(Task::Check);

struct OptionRule {
    const char* name;
    const char* word;  // null: any value; "": given alone
    Tasks tasks;
};

// An option whose word decides what it serves has one row per word, as palette does; the others
// have a single row with a null word. A null-word row placed before other rows of the same name
// would hide them from tasksServedBy, which stops at the first match.
constexpr OptionRule kRules[] = {
    {"json", nullptr, taskBit(Task::Info) | taskBit(Task::Check)},
    {"force", nullptr, kConvert | kPack},
    {"quiet", nullptr, kConvert | kPack | taskBit(Task::Check)},
    {"output-dir", nullptr, kConvert},
    {"jobs", nullptr, kConvert | kPack},
    {"format", nullptr, kConvert},
    {"page", nullptr, kFromPcx},
    // Which colour table the module decodes by; alone, info prints the tables.
    {"palette", "", taskBit(Task::Info)},
    {"palette", "auto", taskBit(Task::Info) | kFromPcx},
    {"palette", "builtin", taskBit(Task::Info) | kFromPcx},
    {"palette", "standard", kPictureColors},
    {"palette-file", nullptr, kPictureColors},
    {"pcx-kind", nullptr, kPictureColors},
    {"background", nullptr, kPictureColors},
    {"level", nullptr, taskBit(Task::PcxToPng)},
    {"recover", nullptr, kFromPcx | taskBit(Task::PackPcx)},
    // Pages copied are checked as convert checks them, against the limit too.
    {"max-pixels", nullptr, kConvert | kPack},
    {"module", nullptr, kEveryTask},
};

const TaskEntry& entryOf(Task task) {
    for (const TaskEntry& entry : kTasks) {
        if (entry.task == task) return entry;
    }
    // Reached only by a value outside the enum, since each Task has a row.
    return kTasks[0];
}

// "A, B or C".
std::string listed(Tasks tasks) {
    std::vector<std::string> names;
    for (const TaskEntry& entry : kTasks) {
        if ((tasks & taskBit(entry.task)) != 0) names.push_back(entry.words);
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The mask 28 gives "PCX to PNG, PCX to netpbm or PCX to PCX"; a single task gets no
        // separator.
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    return text;
}

}  // namespace

Command commandOf(Task task) { return entryOf(task).command; }

// Help and Version have no rows, so they give 0; Pack gives 64 | 128 = 192.
Tasks tasksOf(Command command) {
    Tasks tasks = 0;
    for (const TaskEntry& entry : kTasks) {
        if (entry.command == command) tasks |= taskBit(entry.task);
    }
    return tasks;
}

Task convertTask(InputKind kind, OutputFormat format) {
    if (kind == InputKind::Picture) return Task::PictureToPcx;
    // There is no default case, so a compiler that checks enum switches can report a format added
    // later.
    switch (format) {
        case OutputFormat::Png: return Task::PcxToPng;
        case OutputFormat::Pcx: return Task::PcxToPcx;
        case OutputFormat::Pbm:
        case OutputFormat::Pgm:
        case OutputFormat::Ppm:
        case OutputFormat::Pnm:
        case OutputFormat::Pam: break;
    }
    return Task::PcxToNetpbm;
}

Task packTask(InputKind kind) { return kind == InputKind::Picture ? Task::PackPicture : Task::PackPcx; }

InputKind inputOf(Task task) { return entryOf(task).input; }

std::vector<std::string> inputExtensions(InputKind kind) {
    if (kind == InputKind::Pcx) return {"pcx", "dcx"};
    return {"png", "pbm", "pgm", "ppm", "pnm", "pam"};
}

std::string pictureNamedBy(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // A slash after the last dot means the dot belongs to a directory, as in "scans.png/page",
    // which has no extension.
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return "";
    const std::string extension = lowerCase(name.substr(dot + 1));
    for (const std::string& known : inputExtensions(InputKind::Picture)) {
        if (extension == known) return known == "png" ? "PNG picture" : "netpbm picture";
    }
    return "";
}

std::vector<std::string> packOutputExtensions() { return {"dcx"}; }

std::vector<std::string> outputFormatsFrom(InputKind kind) {
    return kind == InputKind::Picture ? std::vector<std::string>{outputFormatName(OutputFormat::Pcx)}
                                      : outputFormatNames();
}

Tasks tasksOfOption(const std::string& name) {
    Tasks tasks = 0;
    for (const OptionRule& rule : kRules) {
        if (name == rule.name) tasks |= rule.tasks;
    }
    return tasks;
}

// "palette" with "standard" passes over three rows and gives kPictureColors; with an unlisted word
// it gives the union of all four palette rows.
Tasks tasksServedBy(const std::string& name, const std::string& word) {
    Tasks any = 0;
    for (const OptionRule& rule : kRules) {
        if (name != rule.name) continue;
        // The null test must come first, because comparing a std::string with a null pointer is
        // undefined.
        if (rule.word == nullptr || word == rule.word) return rule.tasks;
        any |= rule.tasks;
    }
    return any;  // a word the table does not tell apart: whatever the option serves
}

std::vector<std::string> wordsServing(const std::string& name, Tasks tasks) {
    std::vector<std::string> words;
    for (const OptionRule& rule : kRules) {
        // Null words are skipped, so an option that takes any value yields an empty list.
        if (name == rule.name && rule.word != nullptr && (rule.tasks & tasks) != 0) words.push_back(rule.word);
    }
    return words;
}

std::string optionServingNone(const std::vector<GivenOption>& given, Tasks tasks) {
    for (const GivenOption& option : given) {
        const Tasks served = tasksServedBy(option.name, option.word);
        // An option the table does not hold has served == 0 and is passed over, not refused.
        if (served == 0 || (served & tasks) != 0) continue;
        // Named by what it serves in the commands the run's tasks belong to.
        Tasks commands = 0;
        for (const TaskEntry& entry : kTasks) {
            if ((tasks & taskBit(entry.task)) != 0) commands |= tasksOf(entry.command);
        }
        // For a picture converted to PCX, recover serves 92 and convert's tasks are 60, so only
        // 28, the PCX conversions, is named and pack is left out. For an info run nothing
        // overlaps, so all of 92 is named.
        const Tasks near = (served & commands) != 0 ? served & commands : served;
        return "option " + option.spelled + (option.word.empty() ? "" : " " + option.word) + " does nothing for " +
               listed(tasks) + ": it serves " + listed(near);
    }
    return "";
}

}  // namespace tarnpcx
