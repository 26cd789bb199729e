#!/usr/bin/env bash
# The main job: build the reader module and the tarnpcx tool, print what the
# tool finds in the project's sample PCX files and convert them to PNG in
# <build-dir>/samples-png. Usage: scripts/run-samples.sh [build-dir]
set -euo pipefail
# A build folder given as a relative path is the caller's, not the checkout's.
dir="${1:-}"
[ -n "$dir" ] && [ "${dir#/}" = "$dir" ] && dir="$PWD/$dir"
cd "$(dirname "$0")/.."
dir="${dir:-build}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" -DTARNPCX_BUILD_TOOLS=ON >/dev/null
cmake --build "$dir" --target tarnpcx
tool="$dir/tools/tarnpcx/tarnpcx"
echo
"$tool" info samples/*.pcx
echo
"$tool" convert --force -o "$dir/samples-png" samples/*.pcx
