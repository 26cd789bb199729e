#!/usr/bin/env bash
# Configure, build and run every test. Usage: scripts/test.sh [build-dir]
# Extra CMake arguments may come in TARNPCX_CMAKE_ARGS.
set -euo pipefail
# A build folder given as a relative path is the caller's, not the checkout's.
dir="${1:-}"
[ -n "$dir" ] && [ "${dir#/}" = "$dir" ] && dir="$PWD/$dir"
cd "$(dirname "$0")/.."
dir="${dir:-build}"
# shellcheck disable=SC2086
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" -DTARNPCX_BUILD_TESTS=ON \
    -DTARNPCX_BUILD_TOOLS=ON ${TARNPCX_CMAKE_ARGS:-}
cmake --build "$dir"
# A folder configured without tests has none to run, which is a failure.
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$(nproc)"
