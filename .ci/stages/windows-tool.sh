#!/usr/bin/env bash
# tarnpcx.exe for 64-bit and 32-bit Windows, cross-built with MinGW-w64 and
# proven under Wine: its imports are system DLLs only; the installed folder
# and the ZIP archive hold the tool, the module, the manual and the licence;
# the tool's process tests run on it (those that need no POSIX special
# files, signals or limits, plus its Windows tests); every PNG it writes
# passes pngcheck and, where both compress with zlib, equals the Linux
# build's bytes, and so is every PCX it writes from PNG and netpbm pictures,
# read through libspng and libnetpbm built from Debian's source packages
# (packaging/mingw-pictures.sh). The .exe is stripped in the ZIP and carries a version
# resource and a manifest; its help, its manual and its messages about the
# module speak Windows' terms.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
wine64=/usr/lib/wine/wine64
wine32=/usr/lib/wine/wine

# shellcheck source=.ci/lib/packages.sh
. .ci/lib/packages.sh
# GCC 12's win32 thread model has no std::thread: the tool takes the posix one.
install_missing g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
    g++-mingw-w64-i686-posix binutils-mingw-w64-i686 libz-mingw-w64-dev \
    wine64 wine32:i386 pngcheck groff-base dpkg-dev libspng-dev libnetpbm-dev

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnpcx-windows-tool.XXXXXX")
export WINEPREFIX=$work/wine WINEDEBUG=-all
cleanup() {
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "-- linux: the tool and its tests, to compare with"
linux=$work/linux
cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNPCX_BUILD_TESTS=ON \
    -DTARNPCX_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$linux" -j4 --target tarnpcx tarnpcx_tool_tests >/dev/null
linuxTool=$linux/tools/tarnpcx/tarnpcx

# The tests that rest on what Windows does not have: POSIX modes and
# owners, FIFOs and /dev, signals and their exit, resource limits, a
# pseudo-terminal, the Linux module's file, and names that are not UTF-8
# (Windows names are UTF-16); and the sizes that ISA-L and libdeflate give
# the Linux build, which the Windows one has neither of. WindowsToolTest has
# the Windows forms of the promises.
posixOnly=$(printf '%s:' \
    ToolTest.ReplacingKeepsTheFilesModeAndOwner \
    ToolTest.SpecialOutputsAreWrittenThroughNeverReplaced \
    ToolTest.FailedWritesLeaveNoPartialOutput \
    ToolTest.InterruptedConversionLeavesNoPartialOutput \
    ToolTest.CpuTimeLimitLeavesNoPartialOutput \
    ToolTest.BrokenPipeOnStandardOutputLeavesNoPartialOutput \
    ToolTest.JobsAreCappedByTheOpenFilesLimit \
    ToolTest.ProgressBarOnlyOnATerminal \
    ToolTest.PicturesAreNotWrittenToATerminal \
    ToolTest.FindsTheModuleFromOptionOrEnvironment \
    AnswersTest.ModuleOptionTakesTheFolderItLiesIn \
    ToolTest.InfoBlocksLineUpAndJsonStaysUtf8 \
    ToolTest.LevelNineIsSmallestAndTheDefaultStaysNearZlib \
    'PictureInputTest.*' \
    MemoryTest.LargePictureFromAPipeIsNotHeldInMemory \
    'InterruptionTest.*')

# check_windows ARCH TRIPLET WINE
check_windows() {
    local arch=$1 triplet=$2 wine=$3
    local build=$work/$arch/build folder=$work/$arch/tarnpcx
    local fail
    fail() { echo "$arch tarnpcx.exe: $*" >&2; exit 1; }
    local began=$SECONDS
    echo "-- $arch: libspng and libnetpbm from Debian's sources"
    packaging/mingw-pictures.sh "$triplet" "$work/$arch/pictures" "$work/sources"
    echo "-- $arch: build ($((SECONDS - began)) s for the picture libraries)"
    cmake -S . -B "$build" -G Ninja --toolchain "$PWD/packaging/mingw-w64-$arch.cmake" \
        -DTARNPCX_MINGW_THREADS=posix -DTARNPCX_MINGW_PREFIX="$work/$arch/pictures" \
        -DCMAKE_BUILD_TYPE=Release -DTARNPCX_BUILD_TESTS=OFF -DTARNPCX_WARNINGS_AS_ERRORS=ON >/dev/null
    cmake --build "$build" -j4 >/dev/null
    grep -q 'TARNPCX_HAVE_PICTURES=1' "$build/build.ninja" || fail "built without picture input"
    local version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

    echo "-- $arch: imports"
    local imports unexpected
    imports=$($triplet-objdump -p "$build/tools/tarnpcx/tarnpcx.exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
    echo "$imports"
    unexpected=$(grep -Eiv '^(kernel32|msvcrt|shell32|user32|advapi32)\.dll$' <<<"$imports" || true)
    [ -z "$unexpected" ] || fail "needs DLLs beside it: $unexpected"

    echo "-- $arch: the installed folder and the ZIP archive"
    cmake --install "$build" --component tool --strip --prefix "$folder" >/dev/null
    local contents expected=$'LICENSE\ntarnpcx.exe\ntarnpcx.txt\ntarnpcxrd70.dll'
    contents=$(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    [ "$contents" = "$expected" ] || fail "installed folder holds: $contents"
    (cd "$build" && cpack -G ZIP >/dev/null)
    local zip
    zip=$(find "$build" -maxdepth 1 -name 'tarnpcx-*.zip')
    [ -n "$zip" ] || fail "cpack made no ZIP archive"
    python3 - "$zip" <<'PY'
import sys, zipfile
names = sorted(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/"))
top = {n.split("/")[0] for n in names}
files = sorted(n.split("/", 1)[1] for n in names)
print("\n".join(names))
assert len(top) == 1 and files == ["LICENSE", "tarnpcx.exe", "tarnpcx.txt", "tarnpcxrd70.dll"], names
PY
    local zipped=$work/$arch/zipped
    python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$zipped"
    # (Stripping stamps the time into a 32-bit PE header: the two copies
    # may differ by that.)
    local binary
    for binary in "$zipped"/*/tarnpcx.exe "$zipped"/*/tarnpcxrd70.dll "$folder/tarnpcx.exe"; do
        ! $triplet-objdump -h "$binary" | grep -q '\.debug' || fail "$binary keeps its debug sections"
    done
    echo "$(basename "$zip"): $(stat -c %s "$zip") bytes; tarnpcx.exe $(stat -c %s "$folder/tarnpcx.exe") bytes," \
        "tarnpcxrd70.dll $(stat -c %s "$folder/tarnpcxrd70.dll") bytes"

    echo "-- $arch: version resource and manifest"
    local resource value
    resource=$($triplet-windres -i "$folder/tarnpcx.exe" -O rc)
    for value in '"OriginalFilename", "tarnpcx.exe"' "\"FileVersion\", \"$version\"" 'RT_MANIFEST' \
        'longPathAware' 'level=""asInvoker""' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'; do
        grep -qF "$value" <<<"$resource" || fail "resources lack $value"
    done

    local tool=$folder/tarnpcx.exe runner=$work/$arch/run-tool.sh
    printf '#!/bin/sh\nexec %s %s "$@"\n' "$wine" "$tool" >"$runner"
    chmod +x "$runner"
    "$runner" --version

    echo "-- $arch: help, manual and module messages in Windows' terms"
    local help words
    help=$("$runner" --help)
    [ "$("$runner" '/?')" = "$help" ] || fail "/? does not show the help"
    for words in "$help" "$(cat "$folder/tarnpcx.txt")"; do
        for value in NUL %TEMP% Ctrl-C 'set TARNPCX_MODULE' 'C:\Pictures\*.pcx'; do
            grep -qF -- "$value" <<<"$words" || fail "help or manual lacks $value"
        done
        for value in SIGKILL /dev/null '$TMPDIR' 'tarnpcx(1)' 'cat '; do
            ! grep -qF -- "$value" <<<"$words" || fail "help or manual speaks of $value"
        done
    done
    mkdir -p "$work/$arch/alone"
    cp "$folder/tarnpcx.exe" "$work/$arch/alone/"
    local said
    said=$($wine "$work/$arch/alone/tarnpcx.exe" info samples/mono.pcx 2>&1 >/dev/null || true)
    [ "$said" = "tarnpcx: cannot find the reader module: tarnpcxrd70.dll is not beside tarnpcx.exe (give it with --module PATH, or set TARNPCX_MODULE=PATH)" ] \
        || fail "without its module: $said"

    echo "-- $arch: a file another program holds, in the system's words"
    local held=$work/$arch/held keep holder
    mkdir -p "$held"
    $triplet-gcc -O2 -Wall -Werror -o "$held/hold.exe" tests/tool/windows/HoldFile.c
    cp samples/mono.pcx "$held/held.pcx"
    mkfifo "$held/in"
    $wine "$held/hold.exe" "$held/held.pcx" "$held/ready" <"$held/in" &
    holder=$!
    exec {keep}>"$held/in"
    for _ in $(seq 600); do [ -e "$held/ready" ] && break; sleep 0.1; done
    [ -e "$held/ready" ] || fail "the holding program never held its file"
    local reading writing
    reading=$("$runner" check "$held/held.pcx" 2>&1 || true)
    writing=$("$runner" convert -f samples/mono.pcx "$held/held.pcx" 2>&1 || true)
    exec {keep}>&-
    wait "$holder"
    for said in "$reading" "$writing"; do
        grep -qE 'Sharing violation|being used by another process' <<<"$said" || fail "of a held file: $said"
    done

    echo "-- $arch: the progress bar on a console"
    # Standard error on a pseudo-terminal gives the tool a console; Wine
    # wraps what it shows in sequences of its own, taken off here: what is
    # left must be the bar, with no "[K" of the tool's among it.
    local bar
    bar=$(script -qfc "$runner convert -f -o $work/$arch/bar samples/mono.pcx samples/planar4.pcx" /dev/null |
        python3 -c 'import re, sys; print(re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", sys.stdin.read()))')
    grep -qF '/2' <<<"$bar" || fail "no progress bar on a console: $bar"
    ! grep -qF '[K' <<<"$bar" || fail "the progress bar prints escape sequences as text: $bar"

    echo "-- $arch: the tool's process tests under Wine"
    # Now and then, on a loaded machine, a Wine process ends with status 1
    # and not a word before the tool has said anything (seen in three
    # different tests, never twice in a row, never reproduced in hundreds
    # of runs). A test that fails is run once more on its own: one that
    # fails again fails the stage; one that passes is named in the log.
    local results=$work/$arch/process-tests.txt failed
    if ! TARNPCX_TEST_TOOL=$runner TARNPCX_TEST_TOOL_WINDOWS=1 TARNPCX_TEST_TOOL_MODULE=$folder/tarnpcxrd70.dll \
        "$linux/tests/tool/tarnpcx_tool_tests" --gtest_brief=1 \
        --gtest_filter="-${posixOnly%:}:ToolCoreTest.*:RunLengthWalk*" >"$results" 2>&1; then
        cat "$results"
        failed=$(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_./]*\) (.*/\1/p' "$results" | sort -u | paste -sd: -)
        [ -n "$failed" ] || fail "process tests failed"
        echo "-- $arch: once more on their own: $failed"
        TARNPCX_TEST_TOOL=$runner TARNPCX_TEST_TOOL_WINDOWS=1 TARNPCX_TEST_TOOL_MODULE=$folder/tarnpcxrd70.dll \
            "$linux/tests/tool/tarnpcx_tool_tests" --gtest_brief=1 --gtest_filter="$failed" \
            || fail "process tests failed twice"
        echo "-- $arch: WARNING: passed only when run again under Wine: $failed"
    else
        tail -n 3 "$results"
    fi

    echo "-- $arch: PNG bytes against the Linux build"
    local out=$work/$arch/png sample name level jobs compared=0
    mkdir -p "$out"
    for sample in samples/*.pcx; do
        name=$(basename "$sample" .pcx)
        for level in 1 2 3 4 5 6 7 8 9; do
            for jobs in 1 4; do
                "$runner" convert -f --level "$level" -j "$jobs" "$sample" "$out/$name-$level-$jobs.png" >/dev/null
                pngcheck -q "$out/$name-$level-$jobs.png" >/dev/null || fail "pngcheck refuses $name at level $level"
                # On Linux ISA-L serves levels 1-3 and libdeflate level 9;
                # their output differs from zlib's.
                [ "$level" -ge 4 ] && [ "$level" -le 8 ] || continue
                "$linuxTool" convert -f --level "$level" -j "$jobs" "$sample" "$out/$name-linux.png" >/dev/null
                cmp -s "$out/$name-$level-$jobs.png" "$out/$name-linux.png" \
                    || fail "$name at level $level, $jobs jobs differs from the Linux build's"
                compared=$((compared + 1))
            done
        done
        # Standard input and output in a pipeline.
        "$runner" convert --level 6 - - <"$sample" >"$out/$name-pipe.png"
        "$linuxTool" convert --level 6 - - <"$sample" >"$out/$name-linux.png"
        cmp -s "$out/$name-pipe.png" "$out/$name-linux.png" || fail "$name through a pipeline differs"
        compared=$((compared + 1))
    done
    echo "$compared PNG files equal the Linux build's (levels 4-8); every one passes pngcheck"

    echo "-- $arch: PCX from pictures against the Linux build"
    local picture kind pictures=0
    for sample in samples/*.pcx; do
        name=$(basename "$sample" .pcx)
        for kind in png ppm pam; do
            picture=$out/$name-picture.$kind
            "$linuxTool" convert -f --format "$kind" "$sample" "$picture" >/dev/null
            "$runner" convert -f "$picture" "$out/$name-$kind.pcx" >/dev/null
            "$linuxTool" convert -f "$picture" "$out/$name-$kind-linux.pcx" >/dev/null
            cmp -s "$out/$name-$kind.pcx" "$out/$name-$kind-linux.pcx" \
                || fail "PCX from $name's $kind differs from the Linux build's"
            pictures=$((pictures + 1))
        done
    done
    "$runner" pack -f "$out/all.dcx" "$out"/*-picture.png >/dev/null
    "$linuxTool" pack -f "$out/all-linux.dcx" "$out"/*-picture.png >/dev/null
    cmp -s "$out/all.dcx" "$out/all-linux.dcx" || fail "a DCX packed from PNG differs from the Linux build's"
    echo "$pictures PCX files and a DCX written from PNG, PPM and PAM equal the Linux build's"
    echo "-- $arch: $((SECONDS - began)) s"
}

check_windows x86_64 x86_64-w64-mingw32 "$wine64"
check_windows i686 i686-w64-mingw32 "$wine32"

echo "-- a module of the other architecture is refused in words"
for pair in "$wine64 x86_64 i686" "$wine32 i686 x86_64"; do
    read -r wine tool module <<<"$pair"
    said=$($wine "$work/$tool/tarnpcx/tarnpcx.exe" info --module "$work/$module/tarnpcx/tarnpcxrd70.dll" \
        samples/mono.pcx 2>&1 >/dev/null || true)
    grep -qF "it is not a DLL for this program's processor" <<<"$said" || { echo "$tool tarnpcx.exe: $said" >&2; exit 1; }
done
echo "-- windows-tool stage: $((SECONDS - start)) s"
