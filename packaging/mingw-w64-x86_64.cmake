# Cross build for 64-bit Windows with Debian's MinGW-w64 toolchain:
#   cmake -S . -B build-windows --toolchain packaging/mingw-w64-x86_64.cmake \
#         -DTARNPCX_BUILD_TESTS=OFF -DTARNPCX_BUILD_TOOLS=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARNPCX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNPCX_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TARNPCX_MINGW_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${TARNPCX_MINGW_TRIPLET}-windres)

# Libraries and headers come from the target's tree (plus any prefix the
# caller names, such as an installed copy of this package); programs from
# the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TARNPCX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
