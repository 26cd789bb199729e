#!/usr/bin/env bash
# Configure, build and run every test. Usage: scripts/test.sh [build-dir]
# Extra CMake arguments may come in TARNPCX_CMAKE_ARGS.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
# shellcheck disable=SC2086
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" -DTARNPCX_BUILD_TESTS=ON \
    -DTARNPCX_BUILD_TOOLS=ON ${TARNPCX_CMAKE_ARGS:-}
cmake --build "$dir"
# A folder configured without tests has none to run, which is a failure.
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$(nproc)"
