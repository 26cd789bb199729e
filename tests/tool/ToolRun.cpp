/*
 * Starts the tool in a forked child with its streams, environment, signals and limits arranged as
 * the options ask, then gathers its output and how it ended. Files, pipes and the terminal are
 * made before the fork; the child ties them to its standard descriptors and execs. The parent
 * feeds standard input, closes its copies of the write ends, drains the terminal and text pipe,
 * and only then waits for the child. That order matters: a reader sees the end only when no
 * process still holds the other side.
 */
#include "ToolRun.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

// Reads both ends until each closes (or, for a terminal, gives EIO once its
// other side has closed), whichever writes first; -1 for an end not used.
void drainBoth(int first, std::string& firstText, int second, std::string& secondText) {
    // With -1 for both ends the loop below never starts, so callers need not check whether either
    // is in use.
    pollfd ends[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    std::string* texts[2] = {&firstText, &secondText};
    while (ends[0].fd >= 0 || ends[1].fd >= 0) {
        if (::poll(ends, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, a hang-up included: bytes may still be queued after the
            // other side closes, and read reports the end once they are gone.
            if (ends[i].fd < 0 || ends[i].revents == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t got = ::read(ends[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                texts[i]->append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ends[i].fd = -1;  // poll skips negative descriptors
            }
        }
    }
}

// Takes over the file and closes it. The rewind is needed because the child wrote through a
// duplicate descriptor, which shares its offset with this one and leaves it at the end of the
// text.
std::string slurp(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
    }
    std::fclose(file);
    return text;
}

}  // namespace

ToolResult runTool(const std::vector<std::string>& args, const ToolRunOptions& options) {
    // TARNPCX_TEST_TOOL runs the tests on another build, to see them fail
    // on one without a fix.
    const char* other = std::getenv("TARNPCX_TEST_TOOL");
    // An empty variable counts as unset. The chosen path is both what gets executed and the tool's
    // argv[0].
    std::vector<std::string> argv{other != nullptr && *other != '\0' ? other : TARNPCX_TOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // These point into the strings of argv, so argv must not change from here until the exec.
    std::vector<char*> pointers;
    for (std::string& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);

    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int terminal = -1, terminalChild = -1;
    // One terminal serves both streams. If it can't be opened, both ends stay -1, which the code
    // below reads as not in use; the pipes follow the same rule.
    if ((options.errorsToTerminal || options.outputToTerminal) &&
        ::openpty(&terminal, &terminalChild, nullptr, nullptr, nullptr) != 0) {
        terminal = terminalChild = -1;
    }
    int textPipe[2] = {-1, -1};  // standard output kept as text
    if (options.pipeOutput && ::pipe(textPipe) != 0) {
        textPipe[0] = textPipe[1] = -1;
    }
    int inputPipe[2] = {-1, -1};
    if (options.pipeInput && ::pipe(inputPipe) != 0) {
        inputPipe[0] = inputPipe[1] = -1;
    }
    int outputPipe[2] = {-1, -1};
    if (options.outputToPipe && ::pipe(outputPipe) != 0) {
        outputPipe[0] = outputPipe[1] = -1;
    }
    // The read end is closed before the fork, so neither process holds it and the child's writes
    // find no reader from the start.
    int closedPipe[2] = {-1, -1};
    if (options.outputToClosedPipe && ::pipe(closedPipe) == 0) {
        ::close(closedPipe[0]);
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // The child must drop its copy of the write end, or it would keep its own standard input
        // open and never see the end of it.
        if (inputPipe[0] >= 0) {
            ::dup2(inputPipe[0], STDIN_FILENO);
            ::close(inputPipe[0]);
            ::close(inputPipe[1]);
        }
        // The first destination that applies wins, so pipeOutput outranks the closed pipe, the
        // counted pipe, the terminal and outputPath, in that order.
        if (textPipe[1] >= 0) {
            ::dup2(textPipe[1], STDOUT_FILENO);
            ::close(textPipe[0]);
            ::close(textPipe[1]);
        } else if (closedPipe[1] >= 0) {
            ::dup2(closedPipe[1], STDOUT_FILENO);
        } else if (outputPipe[1] >= 0) {
            ::dup2(outputPipe[1], STDOUT_FILENO);
            ::close(outputPipe[0]);
            ::close(outputPipe[1]);
        } else if (options.outputToTerminal && terminalChild >= 0) {
            ::dup2(terminalChild, STDOUT_FILENO);
        } else if (!options.outputPath.empty()) {
            const int fd = ::open(options.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDOUT_FILENO);
        } else {
            ::dup2(::fileno(out), STDOUT_FILENO);
        }
        ::dup2(options.errorsToTerminal && terminalChild >= 0 ? terminalChild : ::fileno(err), STDERR_FILENO);
        if (terminalChild >= 0) {
            ::close(terminal);
            ::close(terminalChild);
        }
        // Removal comes first, so a name in both lists ends up set.
        for (const std::string& name : options.unsetEnvironment) {
            ::unsetenv(name.c_str());
        }
        for (const auto& [name, value] : options.environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        // The tool meets the signals a test sends as one started in the
        // foreground would, whatever this program inherited: run as a
        // background job of a script, it has SIGINT and SIGQUIT ignored,
        // which the tool rightly keeps. Those a test asks to be ignored are
        // set after.
        sigset_t unblocked;
        sigemptyset(&unblocked);
        // Ignored signals and the blocked mask both survive an exec, so each signal needs its
        // default action back and unblocking too.
        const auto toDefault = [&unblocked](int signalNumber) {
            std::signal(signalNumber, SIG_DFL);
            sigaddset(&unblocked, signalNumber);
        };
        toDefault(SIGINT);
        toDefault(SIGQUIT);
        for (const int signalNumber : options.interruptSignals) toDefault(signalNumber);
        ::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
        for (const int signalNumber : options.ignoredSignals) {
            std::signal(signalNumber, SIG_IGN);
        }
        // Signals whose default dumps core end the tool in some tests.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (options.cpuSecondsLimit >= 0) {
            rlimit limit{};
            ::getrlimit(RLIMIT_CPU, &limit);
            limit.rlim_cur = static_cast<rlim_t>(options.cpuSecondsLimit);  // the hard limit would be SIGKILL
            ::setrlimit(RLIMIT_CPU, &limit);
        }
        if (options.fileSizeLimit >= 0) {
            std::signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail instead
            // This also caps the temporary files that hold standard output and error, since they
            // are regular files.
            const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.openFilesLimit >= 0) {
            // The limit is one more than the highest number a new descriptor can get: 8 allows 0
            // to 7.
            const rlimit limit{static_cast<rlim_t>(options.openFilesLimit), static_cast<rlim_t>(options.openFilesLimit)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    // Only the thread adds to this while it runs, and it is read after the join, so it needs no
    // lock.
    std::size_t piped = 0;
    std::thread drainer;
    if (outputPipe[0] >= 0) {
        ::close(outputPipe[1]);
        // Runs beside the input writing below, so a tool that writes while it reads doesn't stall
        // on a full pipe.
        drainer = std::thread([&piped, fd = outputPipe[0]] {
            char chunk[65536];
            for (;;) {
                const ssize_t got = ::read(fd, chunk, sizeof chunk);
                if (got > 0) {
                    piped += static_cast<std::size_t>(got);
                } else if (got == 0 || errno != EINTR) {
                    break;
                }
            }
            ::close(fd);
        });
    }
    // The parent gives up its read end so that a write fails once the tool closes its own, instead
    // of blocking for good.
    if (inputPipe[0] >= 0) {
        ::close(inputPipe[0]);
        std::signal(SIGPIPE, SIG_IGN);  // a tool that stops reading early is not our failure
        // Carries on after a short write: if 4096 of 10000 bytes go through, the next write starts
        // at byte 4096 with 5904 left. False means nothing more can be sent.
        const auto writeAll = [fd = inputPipe[1]](const uint8_t* bytes, std::size_t count) {
            for (std::size_t at = 0; at < count;) {
                const ssize_t wrote = ::write(fd, bytes + at, count - at);
                if (wrote <= 0) {
                    return false;
                }
                at += static_cast<std::size_t>(wrote);
            }
            return true;
        };
        // The order is fixed: input, then the file, then zeros. After one failed write `open`
        // stays false and the rest is skipped.
        bool open = writeAll(options.input.data(), options.input.size());
        std::FILE* file = options.inputPath.empty() ? nullptr : std::fopen(options.inputPath.c_str(), "rb");
        if (file != nullptr) {
            std::vector<uint8_t> piece(std::size_t{1} << 16);
            std::size_t got = 0;
            while (open && (got = std::fread(piece.data(), 1, piece.size(), file)) > 0) {
                open = writeAll(piece.data(), got);
            }
            std::fclose(file);
        }
        const std::vector<uint8_t> zeros(std::size_t{1} << 16, 0);
        // Sent in blocks of up to 65536, so 100000 zeros go as 65536 and then 34464.
        for (uint64_t left = options.zerosAfterInput; open && left > 0;) {
            const std::size_t piece = left < zeros.size() ? static_cast<std::size_t>(left) : zeros.size();
            open = writeAll(zeros.data(), piece);
            left -= piece;
        }
        ::close(inputPipe[1]);
    }
    if (closedPipe[1] >= 0) {
        ::close(closedPipe[1]);
    }
    if (textPipe[1] >= 0) {
        ::close(textPipe[1]);
    }
    ToolResult result;
    std::string terminalText, pipedText;
    if (terminalChild >= 0) {
        ::close(terminalChild);
    }
    // Comes before the wait, since a child blocked on a full pipe or terminal would never exit.
    drainBoth(terminal, terminalText, textPipe[0], pipedText);
    if (terminal >= 0) {
        ::close(terminal);
    }
    if (textPipe[0] >= 0) {
        ::close(textPipe[0]);
    }
    int status = 0;
    rusage usage{};
    // With no condition to poll, this starts true and wait4 simply blocks. Otherwise it polls
    // about every 2 ms until the signals are sent, then blocks.
    bool interrupted = !options.interruptWhen;
    for (;;) {
        const pid_t done = ::wait4(child, &status, interrupted ? 0 : WNOHANG, &usage);
        if (done == child || (done < 0 && errno != EINTR)) {
            break;
        }
        // Zero means the child has not been reaped, so its process number can't have passed to
        // another process, even if it exits before the kill.
        if (done == 0 && options.interruptWhen()) {
            for (std::size_t i = 0; i < options.interruptSignals.size(); ++i) {
                if (i > 0) {
                    ::usleep(options.signalGapMicroseconds);
                }
                ::kill(child, options.interruptSignals[i]);
            }
            interrupted = true;
        } else if (done == 0) {
            ::usleep(2000);
        }
    }
    // An exit with 3 gives exitCode 3 and signal 0; death by SIGINT gives -1 and 2. A failed exec
    // shows up as 127.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.peakKilobytes = usage.ru_maxrss;
    // The thread holds a reference to `piped`, so it must be joined before the count is used and
    // before this function returns.
    if (drainer.joinable()) {
        drainer.join();
        std::fclose(out);
        result.outBytes = piped;
    } else {
        result.out = slurp(out);
    }
    result.err = slurp(err);
    if (options.pipeOutput) {
        result.out = pipedText;
    }
    // The descriptor is closed by now; its number only tells that a terminal was used. With both
    // streams on it, the mixed text goes to err and out stays as set above.
    if (terminalChild >= 0) {
        (options.errorsToTerminal ? result.err : result.out) = terminalText;
    }
    return result;
}
