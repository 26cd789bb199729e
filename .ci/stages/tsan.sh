#!/usr/bin/env bash
# Under ThreadSanitizer: the hardening tests' concurrency case (many threads
# decode different files through one shared analyzer), and the tool's tests,
# whose tool runs band compressors, the damage walk and a signal thread,
# and the band pool and writers on their own.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir="${TARNPCX_TSAN_BUILD:-build-ci-tsan}"
. .ci/lib/packages.sh
# The ThreadSanitizer runtime is apart from clang itself.
[ -n "${CXX:-}" ] || install_missing clang libclang-rt-dev

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="${CXX:-clang++}" \
    -DTARNPCX_SANITIZERS=thread -DTARNPCX_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$dir" --target tarnpcx_hardening_tests tarnpcx_tool_unit_tests tarnpcx_tool_tests tarnpcx tarnpcxrd70
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    "$dir/tests/hardening/tarnpcx_hardening_tests" --gtest_filter='Concurrency.*'
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" "$dir/tests/tool/tarnpcx_tool_unit_tests"
# atexit_sleep_ms=0: the sanitizer's pause at every exit would add a second
# to each tool run. The tests that measure the tool's memory, which the
# sanitizer's shadow memory inflates, run in the other builds only.
TSAN_OPTIONS="halt_on_error=1:atexit_sleep_ms=0" \
    "$dir/tests/tool/tarnpcx_tool_tests" --gtest_filter='-*HugeImageConvertsInMemoryOfAFewRows*:MemoryTest.*'
