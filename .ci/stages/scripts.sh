#!/usr/bin/env bash
# The two commands on a build folder configured as the install recipe
# configures one, without tests and tools: the test command must fail for
# want of tests, and the main job must still build and run the tool.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnpcx-scripts.XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTARNPCX_BUILD_TESTS=OFF -DTARNPCX_BUILD_TOOLS=OFF >/dev/null

repo=$PWD
# Both are run from the scratch folder and given "build": a relative build
# folder is the caller's, so everything lands in $work/build.
echo "-- scripts/test.sh with no tests"
if (cd "$work" && TARNPCX_CMAKE_ARGS="-DTARNPCX_BUILD_TESTS=OFF" "$repo/scripts/test.sh" build) >"$work/test.log" 2>&1; then
    echo "scripts/test.sh passed although it found no tests" >&2
    exit 1
fi
grep -q "No tests were found" "$work/test.log" || { cat "$work/test.log" >&2; exit 1; }

echo "-- scripts/run-samples.sh on a folder configured without the tool"
(cd "$work" && "$repo/scripts/run-samples.sh" build) >"$work/samples.log"
converted=$(find "$work/build/samples-png" -name '*.png' | wc -l)
samples=$(find samples -maxdepth 1 -name '*.pcx' | wc -l)
[ "$converted" -eq "$samples" ] || { cat "$work/samples.log" >&2; echo "$converted of $samples converted" >&2; exit 1; }
echo "$converted samples converted"
