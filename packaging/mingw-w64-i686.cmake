# Cross build for 32-bit Windows with Debian's MinGW-w64 toolchain:
#   cmake -S . -B build-windows-x86 --toolchain packaging/mingw-w64-i686.cmake \
#         -DTARNPCX_BUILD_TESTS=OFF -DTARNPCX_BUILD_TOOLS=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(TARNPCX_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
