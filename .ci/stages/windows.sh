#!/usr/bin/env bash
# Cross build the module for 64-bit Windows with MinGW-w64, check its export
# table, imports and version resource, then build the example host for
# Windows against the installed package and run both under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
triplet=x86_64-w64-mingw32
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)

missing=()
command -v $triplet-g++ >/dev/null || missing+=(g++-mingw-w64-x86-64-win32)
command -v $triplet-objdump >/dev/null && command -v $triplet-windres >/dev/null \
    || missing+=(binutils-mingw-w64-x86-64)
[ -x "$wine" ] || missing+=(wine64)
if [ ${#missing[@]} -gt 0 ]; then
    echo "-- installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnpcx-windows.XXXXXX")
export WINEPREFIX=$work/wine WINEDEBUG=-all
cleanup() {
    "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
toolchain=$PWD/packaging/mingw-w64-x86_64.cmake

cmake -S . -B "$work/build" -G Ninja --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DTARNPCX_BUILD_TESTS=OFF -DTARNPCX_BUILD_TOOLS=OFF -DTARNPCX_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$work/build"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/build/CMakeCache.txt")
cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
dll=$(find "$work/prefix" -name tarnpcxrd70.dll)
[ -n "$dll" ] || { echo "tarnpcxrd70.dll was not installed" >&2; exit 1; }
headers=$($triplet-objdump -p "$dll")
fail() { echo "tarnpcxrd70.dll: $*" >&2; exit 1; }

echo "-- export table"
# Older objdump lists name-table ordinals without the base, newer ones add it.
exports=$(awk '
    /^Ordinal Base/ { base = $3 }
    /^\[Ordinal\/Name Pointer\] Table/ { table = 1; biased = /Ordinal Base/; next }
    table && NF == 0 { table = 0 }
    table { gsub(/[][]/, " "); print $1 + (biased ? 0 : base), $2 }' <<<"$headers")
echo "$exports"
[ "$exports" = $'1 moduleIdentify\n2 newTarnFileAnalyzer' ] || fail "unexpected exports"
grep -Eq '^[[:space:]]*Export Address Table[[:space:]]+0+2$' <<<"$headers" || fail "more than two exports"
grep -Eq '^Name[[:space:]]+[0-9a-f]+ tarnpcxrd70\.dll$' <<<"$headers" || fail "wrong export name"

echo "-- imports"
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
echo "$imports"
unexpected=$(grep -Eiv '^(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$' <<<"$imports" || true)
[ -z "$unexpected" ] || fail "needs DLLs beside it: $unexpected"
grep -q 'DisableThreadLibraryCalls' <<<"$headers" || fail "DllMain leaves thread notifications on"

echo "-- version resource"
resource=$($triplet-windres -i "$dll" -O rc)
for value in '"InternalName", "tarnpcxrd"' '"OriginalFilename", "tarnpcxrd70.dll"' \
        "\"FileVersion\", \"$version\"" "\"ProductVersion\", \"$version\""; do
    grep -qF "VALUE $value" <<<"$resource" || fail "version resource lacks $value"
    echo "$value"
done

echo "-- example host under Wine"
cmake -S packaging/example-host -B "$work/host" -G Ninja --toolchain "$toolchain" \
    -DCMAKE_FIND_ROOT_PATH="$work/prefix" -DCMAKE_PREFIX_PATH="$work/prefix" \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Wshadow -Werror" >/dev/null
cmake --build "$work/host"
samples=()
while IFS= read -r -d '' sample; do samples+=("$sample"); done \
    < <(find "$PWD/samples" -maxdepth 1 -name '*.pcx' -print0 2>/dev/null | sort -z)
python3 packaging/check-example-host.py --version "$version" --fixture-dir "$work" \
    --runner "$wine" "$work/host/example-host.exe" "${samples[@]}"
