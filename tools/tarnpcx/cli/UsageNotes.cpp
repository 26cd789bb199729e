// The close of --help, for a POSIX shell or for cmd.exe.

#include "cli/UsageNotes.h"

namespace tarnpcx {

// Returns the closing part of the help as one string, its system chosen at compile time, so a
// build carries one of the two texts. It holds no state and checks nothing: the module's places,
// the option errors and the exit statuses it describes are decided elsewhere, and a change to one
// of them has to be repeated here by hand, in both branches where both mention it.
std::string usageNotes() {
#if defined(_WIN32)
    // Adjacent literals join with nothing between them, so each line needs its own \n, and each
    // printed backslash is written twice. The module's file name is spelled out here, while
    // locateModule takes it from TARNPCX_MODULE_FILE_NAME; the two must agree. The two forms of
    // the Ctrl-C status are one 32-bit value: 0xC000013A is 3221225786 unsigned, and less
    // 4294967296 it is -1073741510.
    return "The module is tarnpcxrd70.dll beside tarnpcx.exe, unless --module PATH or\n"
           "set TARNPCX_MODULE=PATH names another.\n"
           "\n"
           "FILE may hold the wildcards * and ? in its last name (C:\\Pictures\\*.pcx):\n"
           "the files they match, letter case aside, in name order; OUT and names that\n"
           "exist as given are taken as they are. Names take \\ or /, drive letters and\n"
           "\\\\?\\ and \\\\server\\share forms; names that differ only in letter case are\n"
           "one file.\n"
           "\n"
           "Output goes to a hidden temporary file beside the target and is renamed\n"
           "into place only when complete; standard output is written once a picture's\n"
           "data has been counted whole, and a console gets none. NUL and other devices\n"
           "or pipes take one picture (a DCX page with --page N). A failed file leaves\n"
           "nothing behind and the others go on. Ctrl-C, Ctrl-Break or closing the\n"
           "console removes unfinished output. A progress bar is shown when standard\n"
           "error is a console, with -q too. Options may follow the files; -- ends\n"
           "them. An option that would do nothing for the files given (--level for\n"
           "PCX output, --pcx-kind for a PCX input, which keeps its layout and colours\n"
           "as PCX) is a usage error. A large picture from a pipe on standard input is\n"
           "kept in %TEMP%.\n"
           "The whole manual is tarnpcx.txt beside tarnpcx.exe; /? is --help.\n"
           "\n"
           "Examples:\n"
           "  tarnpcx info C:\\Pictures\\title.pcx\n"
           "  tarnpcx convert -o C:\\Pictures\\png C:\\Pictures\\*.pcx\n"
           "  tarnpcx check -q *.pcx\n"
           "  type title.pcx | tarnpcx convert - - > title.png\n"
           "\n"
           "Exit status: 0 when every file succeeded (check: was clean), 1 when any\n"
           "failed, 2 for a usage error; after Ctrl-C, that of a program Ctrl-C ended\n"
           "(-1073741510, 0xC000013A).\n";
#else
    // The places after $TARNPCX_MODULE stand in the order in which locateModule adds them to its
    // search, beside the tool first and the installed module last; a place added or moved there
    // changes this list.
    return "The module is the first that exists of: --module PATH; $TARNPCX_MODULE;\n"
           "tarnpcxrd70 beside the tool; the installed module relative to the tool;\n"
           "the module of the build tree the tool was built in; the installed module.\n"
           "\n"
           "Output goes to a temporary file beside the target and is renamed into place\n"
           "only when complete; standard output is written once a picture's data has\n"
           "been counted whole, and a terminal gets none. A failed file leaves nothing\n"
           "behind and the others go on; every signal but SIGKILL removes unfinished\n"
           "output. A progress bar is shown when standard error is a terminal, with -q\n"
           "too. Options may follow the files; -- ends them. An option that would do\n"
           "nothing for the files given (--level for PCX output, --pcx-kind for a PCX\n"
           "input, which keeps its layout and colours as PCX) is a usage error. See\n"
           "tarnpcx(1).\n"
           "\n"
           "Exit status: 0 when every file succeeded (check: was clean), 1 when any\n"
           "failed, 2 for a usage error.\n";
#endif
}

}  // namespace tarnpcx
