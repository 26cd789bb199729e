#!/usr/bin/env bash
# The browser host: the module built for WebAssembly with Debian's
# emscripten, its JavaScript API held to the native tool under Node (every
# sample, every corpus file, every synthetic kind, hostile inputs), and the
# page driven in headless Chromium through Selenium.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=${TARNPCX_WEB_BUILD:-build-ci-web}

# shellcheck source=.ci/lib/packages.sh
. .ci/lib/packages.sh
install_missing emscripten node-acorn chromium chromium-driver python3-selenium python3-pil libbenchmark-dev

# The native tool the API is held to, and the writer of synthetic pictures.
cmake -S . -B "$root/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNPCX_WARNINGS_AS_ERRORS=ON \
    -DTARNPCX_BUILD_TESTS=OFF -DTARNPCX_BUILD_BENCH=ON >/dev/null
cmake --build "$root/native" -j 8 --target tarnpcx tarnpcxrd70 tarnpcx_large_decode

emcmake cmake -S . -B "$root/wasm" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNPCX_WARNINGS_AS_ERRORS=ON \
    -DTARNPCX_BUILD_TESTS=OFF -DTARNPCX_BUILD_TOOLS=OFF >/dev/null
cmake --build "$root/wasm" -j 8 --target tarnpcx_web
site=$root/wasm/web/site
echo "-- $(stat -c %s "$site/tarnpcx.wasm") bytes of WebAssembly, $(stat -c %s "$site/tarnpcx.js") of script"

# Every synthetic kind at a size that leaves rows' last bytes part-used.
synthetic=$root/synthetic
mkdir -p "$synthetic"
for kind in photo8 screenshot8 photo24 dithered1 planar4 packed4 packed2 camera24 render24 scan24; do
    "$root/native/bench/tarnpcx_large_decode" write "$synthetic/$kind.pcx" 173x67 "$kind"
done

corpus=../shared/corpus/real
if [ -d "$corpus" ]; then
    echo "-- real corpus: $corpus"
else
    echo "-- real corpus absent ($corpus): its files are skipped"
fi
echo "-- the API under Node"
TARNPCX_SITE=$site TARNPCX_TOOL=$root/native/tools/tarnpcx/tarnpcx TARNPCX_WORK=$root/node-work \
    TARNPCX_INPUTS=samples:$synthetic:$corpus node --test web/tests/api.test.mjs >"$root/node.log" 2>&1 \
    || { cat "$root/node.log"; exit 1; }
grep -E '^# (tests|pass|fail)' "$root/node.log"

echo "-- the page in headless Chromium"
# Debian's Selenium is its python3's, whichever python3 comes first on PATH.
/usr/bin/python3 web/tests/page_test.py --site "$site" --tool "$root/native/tools/tarnpcx/tarnpcx" \
    --samples samples --work "$root/page-work"
