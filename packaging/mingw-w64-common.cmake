# What the MinGW-w64 toolchain files share; each sets TARNPCX_MINGW_TRIPLET first.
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
