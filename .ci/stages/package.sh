#!/usr/bin/env bash
# Install the module into a scratch prefix, move that prefix elsewhere, then
# build the example host against it alone (CMake package, then pkg-config)
# and run it on PCX files.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnpcx-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
host_flags="-Wall -Wextra -Wpedantic -Wshadow -Werror"
. .ci/lib/packages.sh
install_missing pkgconf

cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTARNPCX_BUILD_TESTS=OFF -DTARNPCX_BUILD_TOOLS=OFF -DTARNPCX_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_INSTALL_PREFIX=/nonexistent >/dev/null
cmake --build "$work/build"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/build/CMakeCache.txt")
cmake --install "$work/build" --prefix "$work/staged"
# Nothing in the package may point back at where it was installed first.
mv "$work/staged" "$work/prefix"
prefix=$work/prefix

libdir=$(dirname "$(find "$prefix" -name tarnpcxrd.pc -path '*/pkgconfig/*')")
libdir=${libdir%/pkgconfig}
for file in "$libdir/tarnpcxrd/tarnpcxrd70.so" \
        "$prefix/include/tarnpcxrd/"{TarnStream,TarnFileAnalyzer,TarnFileReader,TarnCodec}.h \
        "$prefix/share/doc/tarnpcxrd/"{README.md,LICENSE} \
        "$libdir/cmake/tarnpcxrd/"tarnpcxrdConfig{,Version}.cmake; do
    [ -f "$file" ] || { echo "not installed: ${file#"$prefix"/}" >&2; exit 1; }
done

samples=()
while IFS= read -r -d '' sample; do samples+=("$sample"); done \
    < <(find "$root/samples" -maxdepth 1 -name '*.pcx' -print0 2>/dev/null | sort -z)

echo "-- example host through find_package"
cmake -S packaging/example-host -B "$work/host" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_FLAGS="$host_flags" >/dev/null
cmake --build "$work/host"
python3 packaging/check-example-host.py --version "$version" --fixture-dir "$work" \
    "$work/host/example-host" "${samples[@]}"

echo "-- example host through pkg-config"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(pkg-config --modversion tarnpcxrd)" = "$version" ]
# shellcheck disable=SC2046,SC2086
c++ -std=c++17 $host_flags $(pkg-config --cflags tarnpcxrd) \
    -DTARNPCXRD_MODULE_PATH="\"$(pkg-config --variable=module tarnpcxrd)\"" \
    -o "$work/pc-host" packaging/example-host/main.cpp -ldl
python3 packaging/check-example-host.py --version "$version" --fixture-dir "$work" \
    "$work/pc-host" "${samples[@]}"
