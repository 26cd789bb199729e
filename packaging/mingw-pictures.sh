#!/usr/bin/env bash
# Builds libspng and libnetpbm for MinGW-w64 from Debian's source packages,
# so that the Windows tool reads the PNG and netpbm pictures it writes PCX
# from (Debian builds neither for MinGW). The sources come through apt with
# a sources list, lists and cache of their own (the system's apt files are
# left alone), pinned to bookworm's versions and checked by SHA-256; they
# are built here, never kept in the project.
#
#   packaging/mingw-pictures.sh TRIPLET PREFIX WORKDIR
#
# TRIPLET is x86_64-w64-mingw32 or i686-w64-mingw32; PREFIX gets include/,
# lib/ and lib/pkgconfig/ (spng.pc, netpbm.pc); WORKDIR keeps the fetched
# sources, and a second call (the other architecture) reuses them. Give
# the toolchain PREFIX as -DTARNPCX_MINGW_PREFIX=PREFIX.
set -euo pipefail
triplet=$1 prefix=$2 work=$3

spng_version=0.7.3-3
spng_dsc=05f324accbf40d02f4d284047b9fb792e03481ede86c1425af01e4656c475028
spng_orig=a50cadbe808ffda1a7fab17d145f52a23b163f34b3eb3696c7ecb5a52340fc1d
netpbm_version=2:11.01.00-2
netpbm_dsc=8f43b5a02405f0159c087fc9b2ad50510bb38c324466bead41eda7a188d46f75
netpbm_orig=d825714cb0edba5555be2f31796523e69c99168aa215dd606cfb37bdf3c0ecae
netpbm_upstream=11.01.00

fetch() {
    local apt=$work/apt
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/parts"
    echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt/sources.list"
    local options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User=root -qq)
    apt-get "${options[@]}" update
    (cd "$work" && apt-get "${options[@]}" source --download-only \
        "libspng=$spng_version" "netpbm-free=$netpbm_version" >/dev/null)
    # apt took them by the signed index; these pin the very files.
    (cd "$work" && sha256sum -c --quiet - <<EOF
$spng_dsc  libspng_${spng_version}.dsc
$spng_orig  libspng_${spng_version%-*}.orig.tar.gz
$netpbm_dsc  netpbm-free_${netpbm_version#*:}.dsc
$netpbm_orig  netpbm-free_${netpbm_upstream}.orig.tar.xz
EOF
    )
    # dpkg-source checks every file against the .dsc and applies Debian's patches.
    # (Their signatures need the maintainers' keys, which apt's signed
    # index stands in for.)
    (cd "$work" && dpkg-source -q -x "libspng_${spng_version}.dsc" spng &&
        dpkg-source -q -x "netpbm-free_${netpbm_version#*:}.dsc" netpbm) >"$work/unpack.log" 2>&1 ||
        { cat "$work/unpack.log" >&2; exit 1; }
    touch "$work/fetched"
}
[ -e "$work/fetched" ] || fetch

cc=$triplet-gcc
ar=$triplet-ar
objects=$prefix/objects
mkdir -p "$prefix/include/netpbm" "$prefix/lib/pkgconfig" "$objects/spng" "$objects/netpbm"

# libspng: one file. 32-bit x86 has no SSE2 to assume (Debian's i686
# baseline), so its filters are the portable ones, as Debian builds it.
spng_flags=(-O2 -DSPNG_STATIC)
[ "$triplet" != i686-w64-mingw32 ] || spng_flags+=(-DSPNG_DISABLE_OPT)
"$cc" "${spng_flags[@]}" -c "$work/spng/spng/spng.c" -o "$objects/spng/spng.o"
"$ar" rcs "$prefix/lib/libspng.a" "$objects/spng/spng.o"
cp "$work/spng/spng/spng.h" "$prefix/include/"
cat >"$prefix/lib/pkgconfig/spng.pc" <<EOF
prefix=$prefix
Name: spng
Description: libspng ${spng_version%-*} from Debian's source, for $triplet
Version: ${spng_version%-*}
Cflags: -I\${prefix}/include -DSPNG_STATIC
Libs: -L\${prefix}/lib -lspng -lz
EOF

# libnetpbm: the library's objects as its lib/Makefile lists them, with
# pm_config.h made as its GNUmakefile makes it, for a C runtime without
# fork (libsystem_dummy). endiangen runs on the build machine, which is
# little-endian as both Windows targets are.
src=$work/netpbm
gen=$objects/netpbm/include
mkdir -p "$gen/netpbm"
gcc -o "$objects/netpbm/endiangen" "$src/buildtools/endiangen.c"
{
    echo '#ifndef PM_CONFIG_H'
    echo '#define PM_CONFIG_H'
    echo '#include <inttypes.h>'
    echo '#define HAVE_INT64 1'
    echo '#define WANT_SSE 0'
    echo '#define HAVE_FORK 0'
    echo '#define RGB_DB_PATH ""'
    cat "$src/pm_config.in.h"
    "$objects/netpbm/endiangen"
    echo '#endif'
} >"$gen/pm_config.h"
echo '#define NETPBM_VERSION "Netpbm 11.1.0"' >"$gen/version.h"
: >"$gen/compile.h"  # no build date: the same sources give the same library
cp "$src"/lib/*.h "$src"/lib/util/*.h "$gen/pm_config.h" "$gen/version.h" "$gen/netpbm/"
library=(libpm pmfileio fileio colorname libpamd libpbm1 libpbm2 libpbm3 libpbmfont0 libpbmfont1
    libpbmfont2 pbmfontdata0 pbmfontdata1 pbmfontdata2 libpgm1 libpgm2 libppm1 libppm2 libppmcmap
    libppmcolor libppmfuzzy libppmd ppmdfont standardppmdfont path libpnm1 libpnm2 libpnm3 libpam
    libpamread libpamwrite libpamn libpammap libpamcolor libsystem_dummy util/bitio util/filename
    util/io util/mallocvar util/matrix util/nsleep util/nstring util/rand util/randsysrand
    util/randsysrandom util/randmersenne util/runlength util/shhopt util/token util/vasprintf)
printf '%s\n' "${library[@]}" | xargs -P 4 -I NAME sh -c \
    '"$0" -O2 -w -DNDEBUG -I"$1" -I"$2/lib" -I"$2/lib/util" -c "$2/lib/NAME.c" -o "$3/$(echo NAME | tr / -).o"' \
    "$cc" "$gen" "$src" "$objects/netpbm"
rm -f "$prefix/lib/libnetpbm.a"
"$ar" rcs "$prefix/lib/libnetpbm.a" "$objects"/netpbm/*.o
cp "$gen"/netpbm/*.h "$prefix/include/netpbm/"
cat >"$prefix/lib/pkgconfig/netpbm.pc" <<EOF
prefix=$prefix
Name: netpbm
Description: libnetpbm ${netpbm_version#*:} from Debian's source, for $triplet
Version: 11.1.0
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lnetpbm
EOF
rm -rf "$objects"
