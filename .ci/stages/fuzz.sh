#!/usr/bin/env bash
# Fuzz the whole host path for a bounded time (TARNPCX_FUZZ_SECONDS, default
# 120) from seeds the project's writer makes, plus the real-file corpus when
# it is there. Every input runs through each kernel set the processor has,
# held to the portable set's rows. Any crash, leak, sanitizer report,
# timeout, broken promise or difference between sets fails the stage; the
# input that caused it lands in <build>/fuzz-artifacts. TARNPCX_PLANT_FAULT
# (a kernel set's name) builds a known fault into that set to show the stage
# finds it; unset, none is planted, whatever the build folder had before.
# Then the PNG and netpbm readers the tool writes PCX from, through the
# tool's core library, for a smaller share (TARNPCX_FUZZ_PICTURE_SECONDS,
# default a sixth of the time), from seeds the project writes. Last the
# GdkPixbuf loader's incremental path (TARNPCX_FUZZ_PIXBUF_SECONDS, the same
# share by default) from the samples and the real-file corpus, each written
# to it in pieces of 7 bytes and the samples also byte by byte.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir="${TARNPCX_FUZZ_BUILD:-build-ci-fuzz}"
seconds="${TARNPCX_FUZZ_SECONDS:-120}"
picture_seconds="${TARNPCX_FUZZ_PICTURE_SECONDS:-$((seconds / 6 > 0 ? seconds / 6 : 1))}"
pixbuf_seconds="${TARNPCX_FUZZ_PIXBUF_SECONDS:-$((seconds / 6 > 0 ? seconds / 6 : 1))}"
. .ci/lib/packages.sh
# libFuzzer and the sanitizer runtimes are apart from clang itself.
install_missing clang libclang-rt-dev libspng-dev libnetpbm-dev libgdk-pixbuf-2.0-dev

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DTARNPCX_BUILD_FUZZ=ON -DTARNPCX_SANITIZERS=address,undefined \
    -DTARNPCX_BUILD_TESTS=OFF -DTARNPCX_BUILD_TOOLS=ON -DTARNPCX_WARNINGS_AS_ERRORS=ON \
    -DTARNPCX_PLANT_FAULT="${TARNPCX_PLANT_FAULT:-}" >/dev/null
cmake --build "$dir" --target tarnpcx_fuzz_host tarnpcx_fuzz_seeds tarnpcx_fuzz_pictures tarnpcx_fuzz_picture_seeds \
    tarnpcx_fuzz_pixbuf

seeds="$dir/fuzz-seeds"
corpus="$dir/fuzz-corpus"
artifacts="$dir/fuzz-artifacts"
rm -rf "$seeds" "$artifacts"
mkdir -p "$seeds" "$corpus" "$artifacts"
"$dir/fuzz/tarnpcx_fuzz_seeds" "$seeds"

real=()
real_dir="${TARNPCX_CORPUS_DIR:-../shared/corpus/real}"
if [ -d "$real_dir" ]; then
    list=$(find "$real_dir" -maxdepth 1 -name '*.pcx' | sort | paste -sd, -)
    [ -n "$list" ] && real=("-seed_inputs=$list")
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
log="$dir/fuzz.log"
status=0
started=$SECONDS
"$dir/fuzz/tarnpcx_fuzz_host" "$corpus" "$seeds" "${real[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1 || status=$?
# The coverage reached, the runs, and the inputs each kernel set ran.
grep -E '^#[0-9]+[[:space:]]+DONE|^(stat::|Done )|INFO: seed corpus|^kernel set ' "$log" || true
echo "fuzzed for $((SECONDS - started)) s"
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
    tail -n 60 "$log" >&2
    echo "fuzzing found a fault (exit $status); inputs in $artifacts:" >&2
    ls -l "$artifacts" >&2
    exit 1
fi

echo "-- pictures to PCX for $picture_seconds s"
picture_seeds="$dir/fuzz-picture-seeds"
picture_corpus="$dir/fuzz-picture-corpus"
rm -rf "$picture_seeds"
mkdir -p "$picture_seeds" "$picture_corpus"
"$dir/fuzz/tarnpcx_fuzz_picture_seeds" "$picture_seeds"
# fuzz_more WHAT LOG FUZZER CORPUS SEEDS SECONDS: a shorter run after the
# first, failing the stage with its log's end on any fault.
fuzz_more() {
    local what=$1 log=$2 fuzzer=$3 corpus_dir=$4 seed_dir=$5 time=$6 status=0
    "$fuzzer" "$corpus_dir" "$seed_dir" \
        -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1 || status=$?
    grep -E '^#[0-9]+[[:space:]]+DONE|^(stat::|Done )|INFO: seed corpus' "$log" || true
    if [ "$status" -ne 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
        tail -n 60 "$log" >&2
        echo "fuzzing $what found a fault (exit $status); inputs in $artifacts:" >&2
        ls -l "$artifacts" >&2
        exit 1
    fi
}
fuzz_more "the picture readers" "$dir/fuzz-pictures.log" "$dir/fuzz/tarnpcx_fuzz_pictures" \
    "$picture_corpus" "$picture_seeds" "$picture_seconds"

echo "-- the GdkPixbuf loader's incremental path for $pixbuf_seconds s"
pixbuf_seeds="$dir/fuzz-pixbuf-seeds"
pixbuf_corpus="$dir/fuzz-pixbuf-corpus"
rm -rf "$pixbuf_seeds"
mkdir -p "$pixbuf_seeds" "$pixbuf_corpus"
# An input's first byte chooses the piece size: 0 one byte, 2 seven bytes.
n=0
for file in samples/*.pcx "$real_dir"/*.pcx; do
    [ -f "$file" ] || continue
    n=$((n + 1))
    { printf '\002'; cat "$file"; } >"$pixbuf_seeds/$n-7.pcx"
    case $file in samples/*) { printf '\000'; cat "$file"; } >"$pixbuf_seeds/$n-1.pcx" ;; esac
done
fuzz_more "the GdkPixbuf loader" "$dir/fuzz-pixbuf.log" "$dir/fuzz/tarnpcx_fuzz_pixbuf" \
    "$pixbuf_corpus" "$pixbuf_seeds" "$pixbuf_seconds"
