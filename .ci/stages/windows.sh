#!/usr/bin/env bash
# Cross build the module for 64-bit and 32-bit Windows with MinGW-w64. For
# each DLL: check its export table, imports and version resource, build the
# example host against the installed package and run it under Wine, then
# build the MSVC-ABI host with clang and run it under Wine against the DLL.
set -euo pipefail
cd "$(dirname "$0")/../.."
wine64=/usr/lib/wine/wine64
wine32=/usr/lib/wine/wine

# shellcheck source=.ci/lib/packages.sh
. .ci/lib/packages.sh
# 32-bit Wine comes from Debian's i386 multiarch.
install_missing g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 \
    g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 wine64 wine32:i386 clang lld llvm

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnpcx-windows.XXXXXX")
export WINEPREFIX=$work/wine WINEDEBUG=-all
cleanup() {
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
version=""
samples=()
while IFS= read -r -d '' sample; do samples+=("$sample"); done \
    < <(find "$PWD/samples" -maxdepth 1 -name '*.pcx' -print0 2>/dev/null | sort -z)

# check_windows ARCH TRIPLET WINE
check_windows() {
    local arch=$1 triplet=$2 wine=$3
    local build=$work/$arch/build prefix=$work/$arch/prefix toolchain=$PWD/packaging/mingw-w64-$arch.cmake
    echo "-- $arch: build"
    cmake -S . -B "$build" -G Ninja --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DTARNPCX_BUILD_TESTS=OFF -DTARNPCX_BUILD_TOOLS=OFF -DTARNPCX_WARNINGS_AS_ERRORS=ON >/dev/null
    cmake --build "$build"
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    cmake --install "$build" --prefix "$prefix" >/dev/null
    local dll
    dll=$(find "$prefix" -name tarnpcxrd70.dll)
    [ -n "$dll" ] || { echo "$arch: tarnpcxrd70.dll was not installed" >&2; return 1; }
    local headers
    headers=$($triplet-objdump -p "$dll")
    fail() { echo "$arch tarnpcxrd70.dll: $*" >&2; exit 1; }

    echo "-- $arch: export table"
    # Older objdump lists name-table ordinals without the base, newer ones add it.
    # Names must be plain: no x86 underscore or @N decoration.
    local exports
    exports=$(awk '
        /^Ordinal Base/ { base = $3 }
        /^\[Ordinal\/Name Pointer\] Table/ { table = 1; biased = /Ordinal Base/; next }
        table && NF == 0 { table = 0 }
        table { gsub(/[][]/, " "); print $1 + (biased ? 0 : base), $2 }' <<<"$headers")
    echo "$exports"
    [ "$exports" = $'1 moduleIdentify\n2 newTarnFileAnalyzer' ] || fail "unexpected exports"
    grep -Eq '^[[:space:]]*Export Address Table[[:space:]]+0+2$' <<<"$headers" || fail "more than two exports"
    grep -Eq '^Name[[:space:]]+[0-9a-f]+ tarnpcxrd70\.dll$' <<<"$headers" || fail "wrong export name"

    echo "-- $arch: imports"
    local imports unexpected
    imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
    echo "$imports"
    unexpected=$(grep -Eiv '^(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$' <<<"$imports" || true)
    [ -z "$unexpected" ] || fail "needs DLLs beside it: $unexpected"
    grep -q 'DisableThreadLibraryCalls' <<<"$headers" || fail "DllMain leaves thread notifications on"

    echo "-- $arch: version resource"
    local resource value
    resource=$($triplet-windres -i "$dll" -O rc)
    for value in '"InternalName", "tarnpcxrd"' '"OriginalFilename", "tarnpcxrd70.dll"' \
            "\"FileVersion\", \"$version\"" "\"ProductVersion\", \"$version\""; do
        grep -qF "VALUE $value" <<<"$resource" || fail "version resource lacks $value"
        echo "$value"
    done

    echo "-- $arch: example host (MinGW) under Wine"
    cmake -S packaging/example-host -B "$work/$arch/host" -G Ninja --toolchain "$toolchain" \
        -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Wshadow -Werror" >/dev/null
    cmake --build "$work/$arch/host"
    python3 packaging/check-example-host.py --version "$version" --fixture-dir "$work/$arch" \
        --runner "$wine" "$work/$arch/host/example-host.exe" "${samples[@]}"

    echo "-- $arch: MSVC-ABI host under Wine"
    local msvc=$work/$arch/msvc-abi-host
    packaging/msvc-abi-host/build.sh "$arch" "$msvc"
    cp "$dll" "$msvc/"
    "$wine" "$msvc/msvc-abi-host.exe" || fail "the MSVC-ABI host failed (exit $?)"
}

check_windows x86_64 x86_64-w64-mingw32 "$wine64"
check_windows i686 i686-w64-mingw32 "$wine32"
