#!/usr/bin/env bash
# Builds the Debian packages libtarnpcxrd70, libtarnpcxrd-dev and tarnpcx
# from this checkout and leaves them in the build folder:
#   packaging/build-debs.sh [build-dir]        (default build-deb/)
#   sudo apt install ./build-deb/tarnpcx_*.deb ./build-deb/libtarnpcxrd*.deb
# Needs what the tests need (g++, CMake, Ninja, zlib, libpng) and
# dpkg-dev; extra CMake arguments may come in TARNPCX_CMAKE_ARGS.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-deb}"

# Debian's own build flags, hardening included (stack protector, fortified
# calls, read-only relocations, immediate binding).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# shellcheck disable=SC2086
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DTARNPCX_DEBIAN_PACKAGES=ON -DTARNPCX_BUILD_TESTS=OFF -DTARNPCX_BUILD_TOOLS=ON \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
    ${TARNPCX_CMAKE_ARGS:-} >/dev/null
cmake --build "$dir"
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls -1 "$dir"/*.deb
