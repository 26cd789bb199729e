# 32-bit x86 Linux with Debian's g++-i686-linux-gnu:
#   cmake -S . -B build-i686 --toolchain packaging/linux-i686.cmake
# An x86-64 Linux runs what it builds itself, so no emulator is set; where it
# cannot, add -DCMAKE_CROSSCOMPILING_EMULATOR="qemu-i386;-L;/usr/i686-linux-gnu".
# The tool and its tests need libpng for the target: libpng-dev:i386 through
# multiarch, or -DTARNPCX_BUILD_TOOLS=OFF.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARNPCX_CROSS_TRIPLET i686-linux-gnu)
set(TARNPCX_CROSS_MULTIARCH i386-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
