#!/usr/bin/env bash
# The tool built without ISA-L, as on a machine that lacks it: every PNG
# level then compresses with zlib, and the tool tests must pass the same.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir="${TARNPCX_PNG_ZLIB_BUILD:-build-ci-png-zlib}"

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNPCX_WITH_ISAL=OFF \
    -DTARNPCX_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$dir" --target tarnpcx tarnpcx_tool_tests
grep -q 'TARNPCX_HAVE_ISAL=0' "$dir/build.ninja" || { echo "the tool was built with ISA-L" >&2; exit 1; }
"$dir/tests/tool/tarnpcx_tool_tests"
