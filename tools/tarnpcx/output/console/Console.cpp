// Messages in file order and the progress bar, on standard output and error.

#include "output/console/Console.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/Signals.h"
#include "platform/Terminal.h"
#include "work/Interruption.h"

namespace tarnpcx {

namespace {

// Stays 0 until a write fails. Atomic, so an error can be noted or read without holding a
// Console's mutex.
std::atomic<int> firstOutputError{0};

using platform::terminalColumns;

}  // namespace

bool errorsGoToTerminal() { return platform::standardErrorIsTerminal(); }

bool writeOut(const std::string& text) {
    // Cleared first so that a stale value is not taken for this write's error. A failure that
    // leaves it 0 is noted as EIO, since 0 means no failure to outputError().
    errno = 0;
    const bool written = platform::writeText(stdout, text) && std::fflush(stdout) == 0;
    if (!written) {
        noteOutputError(errno != 0 ? errno : EIO);
    }
    return written;
}

void noteOutputError(int error) {
    int none = 0;
    // Succeeds only while the stored value is still 0, so a later error never replaces the first.
    firstOutputError.compare_exchange_strong(none, error);
    if (error == EPIPE) {
        requestStop(platform::kBrokenPipeSignal);
    }
}

int outputError() { return firstOutputError.load(); }

void writeError(const std::string& text) { platform::writeText(stderr, text); }

Console::Console(std::size_t total, bool showProgress)
    : total_(total), reports_(total), bar_(showProgress && errorsGoToTerminal()) {
    std::lock_guard<std::mutex> lock(mutex_);
    drawBar();
}

Console::~Console() {
    std::lock_guard<std::mutex> lock(mutex_);
    clearBar();
    // After an interruption some files never finish; what did still counts.
    for (Report& report : reports_) {
        // Reports that fileDone() already printed come round again here, but print() emptied their
        // lines, so nothing appears twice.
        if (report.done) {
            print(report);
        }
    }
}

void Console::fileDone(std::size_t index, const std::vector<std::string>& outLines,
                       const std::vector<std::string>& errorLines) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second report for the same file is dropped, which keeps done_ from passing total_.
    if (index >= reports_.size() || reports_[index].done) {
        return;
    }
    reports_[index] = Report{true, outLines, errorLines};
    ++done_;
    failed_ += errorLines.empty() ? 0 : 1;
    clearBar();
    // If files 1 and 2 finish before file 0, nothing is printed; file 0 then releases all three
    // and printed_ becomes 3.
    while (printed_ < reports_.size() && reports_[printed_].done) {
        print(reports_[printed_++]);
    }
    drawBar();
}

// Call with mutex_ held.
void Console::print(Report& report) {
    for (const std::string& line : report.outLines) {
        if (!line.empty()) {
            writeOut(line + "\n");
        }
    }
    for (const std::string& line : report.errorLines) {
        if (!line.empty()) {
            writeError(line + "\n");
        }
    }
    std::fflush(stderr);
    report.outLines.clear();
    report.errorLines.clear();
}

void Console::drawBar() {
    if (!bar_) {
        return;
    }
    char counts[64];
    std::snprintf(counts, sizeof counts, " %zu/%zu files%s", done_, total_, failed_ > 0 ? ", some failed" : "");
    // The 3 covers both brackets and one column left free. With 80 columns and " 3/12 files" (11
    // characters), room is 66, width is capped at 50 and filled is 150 / 12 = 12.
    const int room = terminalColumns() - 3 - static_cast<int>(std::string(counts).size());
    const int width = room < 10 ? 10 : (room > 50 ? 50 : room);
    const int filled = total_ == 0 ? width : static_cast<int>(static_cast<std::size_t>(width) * done_ / total_);
    std::string bar = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                      std::string(static_cast<std::size_t>(width - filled), '.') + "]" + counts;
    std::fputs(bar.c_str(), stderr);
    std::fflush(stderr);
}

void Console::clearBar() {
    if (bar_) {
        std::fputs(platform::lineEraser().c_str(), stderr);
        std::fflush(stderr);
    }
}

}  // namespace tarnpcx
