#!/usr/bin/env bash
# A batch of many small PCX files converted to PNG by one or more builds of
# tarnpcx: hyperfine times `convert -o` on each (default threads and -j 1),
# and strace counts the threads each run creates, against the pool's size.
#
#   bench/batch_bench.sh BUILD [BUILD...]      (bench builds: tarnpcx_large_decode writes the files)
#
# TARNPCX_BATCH_FILES (default 1000) files of 96 x 64 to 160 x 120 pixels,
# every synthetic kind in turn; TARNPCX_BATCH_RUNS hyperfine runs (default 20).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD [BUILD...]" >&2; exit 2; }
files="${TARNPCX_BATCH_FILES:-1000}"
runs="${TARNPCX_BATCH_RUNS:-20}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
writer="$1/bench/tarnpcx_large_decode"
kinds=(photo8 screenshot8 photo24 dithered1 planar4 packed4 packed2 camera24 render24 scan24)
mkdir -p "$work/in"
for ((i = 0; i < files; i++)); do
    "$writer" write "$work/in/f$i.pcx" "$((96 + i % 65))x$((64 + i % 57))" "${kinds[i % ${#kinds[@]}]}" >/dev/null
done
commands=()
inputs=$(echo "$work"/in/*.pcx)  # spelt out: hyperfine -N runs no shell to expand them
for build in "$@"; do
    tool="$build/tools/tarnpcx/tarnpcx"
    for jobs in "" "-j 1"; do
        # shellcheck disable=SC2086
        commands+=("$tool convert $jobs -q -o $work/out $inputs")
    done
done
# Every run writes the same folder, new each time: the file system's
# state, not the tool, set the pace when each build had a folder of its own.
hyperfine -N --warmup 2 --runs "$runs" --prepare "rm -rf $work/out" "${commands[@]}"
if command -v strace >/dev/null; then
    for build in "$@"; do
        rm -rf "$work/out"
        tool="$build/tools/tarnpcx/tarnpcx"
        made=$(strace -f -e trace=clone,clone3 -o "$work/trace" "$tool" convert -q -o "$work/out" "$work"/in/*.pcx \
               && grep -cE 'clone3?\(' "$work/trace")
        echo "$build: $made threads created for $files files"
    done
fi
