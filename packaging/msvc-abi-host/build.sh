#!/usr/bin/env bash
# Builds the MSVC-ABI host with clang and lld-link, without a C runtime:
#   build.sh x86_64|i686 OUTDIR      -> OUTDIR/msvc-abi-host.exe
set -euo pipefail
arch=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
case $arch in
    x86_64) triple=x86_64-pc-windows-msvc machine=i386:x86-64 ;;
    i686) triple=i686-pc-windows-msvc machine=i386 ;;
    *) echo "build.sh: unknown architecture $arch" >&2; exit 2 ;;
esac
mkdir -p "$out"
if [ "$arch" = i686 ]; then
    cp "$here/kernel32.def" "$out/kernel32.def"
else
    sed 's/@[0-9]*$//' "$here/kernel32.def" >"$out/kernel32.def"
fi
# -k: the x86 import names are undecorated, as kernel32 exports them.
llvm-dlltool -m "$machine" -k -d "$out/kernel32.def" -l "$out/kernel32.lib"
clang++ --target="$triple" -std=c++17 -O2 -ffreestanding -fno-exceptions -fno-rtti \
    -mno-stack-arg-probe -Wall -Wextra -Wpedantic -Werror \
    -c "$here/main.cpp" -o "$out/msvc-abi-host.obj"
lld-link /nologo /nodefaultlib /entry:hostMain /subsystem:console \
    /out:"$out/msvc-abi-host.exe" "$out/msvc-abi-host.obj" "$out/kernel32.lib"
