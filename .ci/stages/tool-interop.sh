#!/usr/bin/env bash
# The tool's output read back by other programs: every sample and real-file
# corpus picture it converts must pass pngcheck, netpbm's pngtopam must find
# the same pixels in the PNG as in the PPM the tool writes, and pamfile must
# take its PAM; piped standard input and output must give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir="${TARNPCX_INTEROP_BUILD:-build-ci}"

# shellcheck source=.ci/lib/packages.sh
. .ci/lib/packages.sh
install_missing pngcheck netpbm
if [ ! -x "$dir/tools/tarnpcx/tarnpcx" ]; then
    cmake -S . -B "$dir" -G Ninja -DTARNPCX_BUILD_TESTS=OFF >/dev/null
    cmake --build "$dir" --target tarnpcx
fi
tool=$dir/tools/tarnpcx/tarnpcx
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnpcx-interop.XXXXXX")
trap 'rm -rf "$work"' EXIT

inputs=(samples/*.pcx)
[ -d ../shared/corpus/real ] && inputs+=(../shared/corpus/real/*.pcx)
compared=0
for input in "${inputs[@]}"; do
    name=$(basename "$input" .pcx)
    "$tool" convert "$input" "$work/$name.png" >/dev/null 2>&1 || continue  # refused files are the tests' business
    "$tool" convert "$input" "$work/$name.ppm" >/dev/null
    "$tool" convert "$input" "$work/$name.pam" >/dev/null
    pngcheck -q "$work/$name.png" >/dev/null || { echo "$input: pngcheck rejects the PNG" >&2; exit 1; }
    pngtopam "$work/$name.png" | pamtopnm | ppmtoppm | cmp -s - "$work/$name.ppm" \
        || { echo "$input: the PNG and the PPM show different pixels" >&2; exit 1; }
    pamfile "$work/$name.pam" >/dev/null || { echo "$input: pamfile rejects the PAM" >&2; exit 1; }
    "$tool" convert - - <"$input" | cmp -s - "$work/$name.png" \
        || { echo "$input: piped conversion differs from the file's" >&2; exit 1; }
    compared=$((compared + 1))
done
echo "-- $compared pictures read back alike by pngcheck and netpbm"
