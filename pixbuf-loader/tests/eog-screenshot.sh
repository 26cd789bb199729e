#!/usr/bin/env bash
# The image viewer eog opens a PCX on a virtual X screen, through the
# loaders cache in GDK_PIXBUF_MODULE_FILE; screenshots are taken until one
# shows at least MINIMUM pixels of the picture's colour where its window is,
# or three minutes have passed (a loaded machine starts eog slowly).
#   eog-screenshot.sh PICTURE.pcx RRGGBB MINIMUM WORK-FOLDER
set -euo pipefail
picture=$1 colour=$2 minimum=$3 work=$4
mkdir -p "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export NO_AT_BRIDGE=1 GDK_BACKEND=x11
session=()
if command -v dbus-run-session >/dev/null 2>&1; then
    session=(dbus-run-session --)
fi
# shellcheck disable=SC2016
xvfb-run -a -s "-screen 0 800x600x24" "${session[@]}" bash -c '
    picture=$1 colour=$2 minimum=$3 shot=$4
    eog --new-instance "$picture" >"$shot.log" 2>&1 &
    viewer=$!
    trap "kill $viewer 2>/dev/null || true" EXIT
    for _ in $(seq 1 360); do
        sleep 0.5
        kill -0 "$viewer" 2>/dev/null || { echo "eog ended early:"; cat "$shot.log"; exit 1; }
        import -window root "$shot" 2>/dev/null || continue
        count=$(convert "$shot" -format "%c" histogram:info:- | grep -i "#$colour\b" | head -n 1 |
                sed "s/^ *\([0-9]*\):.*/\1/")
        if [ "${count:-0}" -ge "$minimum" ]; then
            echo "the screen shows $count pixels of #$colour"
            exit 0
        fi
    done
    echo "after three minutes the screen shows ${count:-0} pixels of #$colour, not $minimum"
    exit 1' _ "$picture" "$colour" "$minimum" "$work/screen.png"
