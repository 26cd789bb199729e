#!/usr/bin/env bash
# The Debian packages on a fresh system: build them with the packaging
# script, hold them to lintian, install them into a bare Debian root made
# by debootstrap (no compiler, no CMake, no pkg-config), run the tool on
# the samples there, make thumbnails of a PCX and a DCX through the
# GdkPixbuf loader and purge it again, then install a compiler in that root,
# build the example host against the installed development package and run
# it, and at last remove the packages and find nothing of them left.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
# shellcheck source=.ci/lib/packages.sh
. .ci/lib/packages.sh
install_missing dpkg-dev lintian debootstrap libgdk-pixbuf-2.0-dev

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnpcx-debian.XXXXXX")
trap 'rm -rf "$work"' EXIT
SECONDS=0
step() {
    echo "-- $1 (at ${SECONDS} s)"
}

step "packages"
packaging/build-debs.sh "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
debs=("$work"/build/*.deb)
packages=()
for deb in "${debs[@]}"; do
    packages+=("$(dpkg-deb -f "$deb" Package)")
    printf '   %-40s %7d bytes\n' "$(basename "$deb")" "$(stat -c %s "$deb")"
done
sorted=$(printf '%s\n' "${packages[@]}" | LC_ALL=C sort | tr '\n' ' ')
[ "$sorted" = "libtarnpcxrd-dev libtarnpcxrd70 tarnpcx tarnpcx-pixbuf-loader " ] \
    || { echo "unexpected packages: ${packages[*]}" >&2; exit 1; }
version=$(dpkg-deb -f "$work/build/tarnpcx_"*.deb Version)
version=${version%-*}
# The tool's description names all it does, writing PCX and DCX too.
description=$(dpkg-deb -f "$work/build/tarnpcx_"*.deb Description)
for words in "writes PCX" "DCX container (pack)" "(check)" "(info)"; do
    grep -qF "$words" <<<"$description" || { echo "the tarnpcx description lacks '$words'" >&2; exit 1; }
done

step "lintian"
# Errors fail the stage; warnings and notes are shown.
lint=0
lintian --fail-on error --display-info "${debs[@]}" >"$work/lintian.txt" 2>&1 || lint=$?
grep -v 'running with root privileges' "$work/lintian.txt" | sed 's/^/   /' || true
[ "$lint" -eq 0 ] || { echo "lintian reports errors" >&2; exit 1; }

step "fresh Debian root"
# shellcheck disable=SC1091
. /etc/os-release
suite=${VERSION_CODENAME:-bookworm}
# The mirror this machine's apt uses for its own release.
# shellcheck disable=SC2016
mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Identifier: Packages' "Release: $suite" 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian/}
root=$work/root
# TARNPCX_DEBOOTSTRAP_CACHE may name a folder that keeps the downloads for the next run.
debootstrap --variant=minbase ${TARNPCX_DEBOOTSTRAP_CACHE:+--cache-dir="$TARNPCX_DEBOOTSTRAP_CACHE"} \
    "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 \
    || { tail -n 30 "$work/debootstrap.log" >&2; exit 1; }
# Commands in the root see its own paths and none of this environment.
in_root() {
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
        chroot "$root" "$@"
}
for tool in c++ g++ gcc cmake pkg-config make ninja python3; do
    if in_root sh -c "command -v $tool" >/dev/null; then
        echo "the fresh root already has $tool" >&2
        exit 1
    fi
done
mkdir -p "$root/srv/tarnpcx"
cp "${debs[@]}" "$root/srv/tarnpcx/"
cp -r samples packaging/example-host "$root/srv/tarnpcx/"

step "install"
apt_in_root() { in_root apt-get -o DPkg::Lock::Timeout=600 -q -y "$@" >>"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log" >&2; exit 1; }; }
apt_in_root update
root_debs=()
for deb in "${debs[@]}"; do root_debs+=("/srv/tarnpcx/$(basename "$deb")"); done
apt_in_root install --no-install-recommends "${root_debs[@]}"
for package in "${packages[@]}"; do
    in_root dpkg-query -L "$package"
done | sort -u >"$work/installed-paths"

step "the tool on the samples"
in_root tarnpcx --version
in_root test -f /usr/share/man/man1/tarnpcx.1.gz
in_root bash -c '. /usr/share/bash-completion/completions/tarnpcx && complete -p tarnpcx' >/dev/null
in_root test -f /usr/share/zsh/vendor-completions/_tarnpcx
in_root sh -c 'cd /srv/tarnpcx && tarnpcx info samples/*.pcx' >"$work/info.txt"
recognised=$(grep -c 'recognised *yes' "$work/info.txt" || true)
samples=$(find samples -maxdepth 1 -name '*.pcx' | wc -l)
[ "$recognised" -eq "$samples" ] || { cat "$work/info.txt"; echo "info recognised $recognised of $samples" >&2; exit 1; }
in_root sh -c 'cd /srv/tarnpcx && tarnpcx check -q samples/*.pcx'
in_root sh -c 'cd /srv/tarnpcx && tarnpcx convert -q -o out samples/*.pcx && tarnpcx convert samples/rgb24.pcx rgb24.ppm'
converted=$(find "$root/srv/tarnpcx/out" -name '*.png' | wc -l)
[ "$converted" -eq "$samples" ] || { echo "convert wrote $converted of $samples" >&2; exit 1; }
head -c 2 "$root/srv/tarnpcx/rgb24.ppm" | grep -q P6
echo "   info, check and convert: $samples samples"

step "thumbnails through the GdkPixbuf loader"
# gdk-pixbuf-thumbnailer is only recommended: the file manager brings it.
apt_in_root install --no-install-recommends libgdk-pixbuf2.0-bin
cache=$(in_root sh -c 'ls /usr/lib/*/gdk-pixbuf-2.0/2.10.0/loaders.cache')
in_root grep -q 'libpixbufloader-tarnpcx\.so' "$cache" \
    || { echo "the loaders cache does not name the loader" >&2; exit 1; }
in_root grep -q '^image/x-dcx:\*\.dcx$' /usr/share/mime/globs \
    || { echo "the MIME database does not know DCX" >&2; exit 1; }
in_root test -f /usr/share/thumbnailers/tarnpcx.thumbnailer
in_root sh -c 'cd /srv/tarnpcx && tarnpcx pack -q pages.dcx samples/planar4.pcx samples/rgb24.pcx'
# The width and height a PNG's header gives.
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }'
}
for picture in samples/rgb24.pcx pages.dcx; do
    in_root gdk-pixbuf-thumbnailer -s 128 "/srv/tarnpcx/$picture" /srv/tarnpcx/thumbnail.png
    size=$(png_size "$root/srv/tarnpcx/thumbnail.png")
    # Both first pictures are 45 x 30.
    case $size in
        128x85 | 128x86) echo "   $picture: thumbnail $size" ;;
        *) echo "$picture: a thumbnail of $size, not 128 x 85" >&2; exit 1 ;;
    esac
done
apt_in_root purge tarnpcx-pixbuf-loader
if in_root grep -q 'libpixbufloader-tarnpcx' "$cache"; then
    echo "the loaders cache still names the purged loader" >&2
    exit 1
fi
if in_root grep -q 'image/x-dcx' /usr/share/mime/globs; then
    echo "the MIME database still knows DCX after the purge" >&2
    exit 1
fi
echo "   purged: the loaders cache and the MIME database no longer name it"

step "compiler in the root, the example host"
apt_in_root install --no-install-recommends g++ cmake make pkgconf
cat >"$root/srv/tarnpcx/build-hosts.sh" <<'EOF'
set -eu
flags="-Wall -Wextra -Wpedantic -Wshadow -Werror"
cd /srv/tarnpcx
cmake -S example-host -B host-cmake -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build host-cmake >/dev/null
# shellcheck disable=SC2046
c++ -std=c++17 $flags $(pkg-config --cflags tarnpcxrd) \
    -DTARNPCXRD_MODULE_PATH="\"$(pkg-config --variable=module tarnpcxrd)\"" \
    -o host-pkg-config example-host/main.cpp -ldl
EOF
in_root sh /srv/tarnpcx/build-hosts.sh
# The checker reads each sample's header here and runs the host in the root:
# relative paths hold in both.
for host in host-cmake/example-host host-pkg-config; do
    (cd "$root/srv/tarnpcx" && python3 "$repo/packaging/check-example-host.py" --version "$version" \
        --runner "chroot $root env -i -C /srv/tarnpcx PATH=/usr/bin:/bin" "/srv/tarnpcx/$host" samples/*.pcx) \
        | tail -n 1
done

step "remove"
# The loader is purged already, and apt no longer knows a package it had
# from a file.
remaining=()
for package in "${packages[@]}"; do
    [ "$package" = tarnpcx-pixbuf-loader ] || remaining+=("$package")
done
apt_in_root purge --autoremove "${remaining[@]}"
for package in "${packages[@]}"; do
    # shellcheck disable=SC2016
    status=$(in_root dpkg-query -W -f '${Status}' "$package" 2>/dev/null || true)
    case $status in
        "" | *" not-installed") ;;
        *) echo "$package is still known to dpkg: $status" >&2; exit 1 ;;
    esac
done
# A folder may stay when a package still installed owns it too.
left=0
while IFS= read -r path; do
    [ -e "$root$path" ] || [ -L "$root$path" ] || continue
    if [ -d "$root$path" ] && [ ! -L "$root$path" ] && in_root dpkg-query -S "$path" >/dev/null 2>&1; then
        continue
    fi
    echo "left behind: $path" >&2
    left=1
done <"$work/installed-paths"
[ "$left" -eq 0 ]
if in_root sh -c 'command -v tarnpcx' >/dev/null; then
    echo "tarnpcx is still on the path" >&2
    exit 1
fi
echo "   removed: nothing of ${packages[*]} left"
step "done"
