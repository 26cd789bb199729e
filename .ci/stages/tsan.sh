#!/usr/bin/env bash
# The hardening tests' concurrency case under ThreadSanitizer: many threads
# decode different files through one shared analyzer.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir="${TARNPCX_TSAN_BUILD:-build-ci-tsan}"
. .ci/lib/packages.sh
# The ThreadSanitizer runtime is apart from clang itself.
[ -n "${CXX:-}" ] || install_missing clang libclang-rt-dev

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="${CXX:-clang++}" \
    -DTARNPCX_SANITIZERS=thread -DTARNPCX_BUILD_TOOLS=OFF -DTARNPCX_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$dir" --target tarnpcx_hardening_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    "$dir/tests/hardening/tarnpcx_hardening_tests" --gtest_filter='Concurrency.*'
