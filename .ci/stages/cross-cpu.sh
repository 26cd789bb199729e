#!/usr/bin/env bash
# The module and its test suite built with Debian's cross compilers for
# other processors: 32-bit x86 (the whole suite, tool included, run by the
# x86-64 machine itself), and aarch64 and s390x (big-endian) under qemu-user.
# Those two build no tool: it needs the target's libpng, and its tests exec
# it, which qemu-user does not follow. GoogleTest is built from Debian's
# source for each target. The targets build and run side by side.
# TARNPCX_CROSS_TARGETS picks some of them ("i686 aarch64 s390x").
set -euo pipefail
cd "$(dirname "$0")/../.."
root=${TARNPCX_CROSS_BUILD:-build-ci-cross}
read -r -a targets <<<"${TARNPCX_CROSS_TARGETS:-i686 aarch64 s390x}"
gtest_source=/usr/src/googletest

triplet() { [ "$1" = i686 ] && echo i686-linux-gnu || echo "$1-linux-gnu"; }
# shellcheck source=.ci/lib/packages.sh
. .ci/lib/packages.sh
packages=(qemu-user googletest)
for target in "${targets[@]}"; do
    packages+=("g++-$(triplet "$target")")
    # The tool's libpng and the 32-bit runtime, through multiarch.
    [ "$target" != i686 ] || packages+=(libpng-dev:i386 libspng-dev:i386 libstdc++6:i386)
done
install_missing "${packages[@]}"

if [ -d ../shared/corpus/real ]; then
    echo "-- real corpus: ../shared/corpus/real"
else
    echo "-- real corpus absent (../shared/corpus/real): its test skips"
fi

# Configures, builds and tests one target; its output goes to its log.
run_target() {
    local target=$1 dir=$root/$1 toolchain=$PWD/packaging/linux-$1.cmake
    local options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNPCX_WARNINGS_AS_ERRORS=ON) exclude=()
    [ "$target" = i686 ] || options+=(-DTARNPCX_BUILD_TOOLS=OFF)

    # GoogleTest's progress stays out of the log, its errors do not.
    cmake -S "$gtest_source" -B "$dir/gtest-build" -G Ninja --toolchain "$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$PWD/$dir/gtest" >/dev/null
    cmake --build "$dir/gtest-build" --target install >/dev/null

    if [ "$target" = i686 ]; then
        # 32-bit programs run directly unless this kernel cannot run them.
        local probe=$dir/probe
        echo 'int main() { return 0; }' | "$(triplet i686)-g++" -x c++ - -o "$probe"
        if ! "$probe"; then
            # qemu-i386 (7.2) hangs threads that wait on each other, even
            # eight that only count up an atomic, so the threads case stays out.
            echo "-- this machine does not run 32-bit x86 programs: qemu-i386, no tool, no threads case"
            options+=(-DTARNPCX_BUILD_TOOLS=OFF "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-i386;-L;/usr/$(triplet i686)")
            exclude=(-E '^Concurrency[.]')
        fi
    fi
    cmake -S . -B "$dir/build" -G Ninja --toolchain "$toolchain" "${options[@]}" \
        -DGTest_DIR="$PWD/$dir/gtest/lib/cmake/GTest"
    cmake --build "$dir/build"
    ctest --test-dir "$dir/build" --output-on-failure -j "$(nproc)" "${exclude[@]}"
}

mkdir -p "$root"
declare -A pids
for target in "${targets[@]}"; do
    (
        SECONDS=0
        # Run apart and waited for, so that set -e holds inside (it does
        # not in a condition).
        run_target "$target" >"$root/$target.log" 2>&1 &
        if wait $!; then status=passed; else status=FAILED; fi
        echo "-- $target $status in ${SECONDS} s"
        [ "$status" = passed ]
    ) &
    pids[$target]=$!
done
failed=()
for target in "${targets[@]}"; do
    wait "${pids[$target]}" || failed+=("$target")
done
for target in "${failed[@]}"; do
    echo "== $target log"
    cat "$root/$target.log"
done
[ ${#failed[@]} -eq 0 ]
for target in "${targets[@]}"; do
    grep -E 'tests passed|Test time' "$root/$target.log" | sed "s/^/   $target: /"
done
