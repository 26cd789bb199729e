# What the MinGW-w64 toolchain files share; each sets TARNPCX_MINGW_TRIPLET first.
# -DTARNPCX_MINGW_THREADS=posix picks Debian's compilers of the posix
# thread model, whose C++ runtime has std::thread (the default win32 one
# of GCC 12 has not): the tool needs it, the module does not.
if(TARNPCX_MINGW_THREADS)
    set(CMAKE_C_COMPILER ${TARNPCX_MINGW_TRIPLET}-gcc-${TARNPCX_MINGW_THREADS})
    set(CMAKE_CXX_COMPILER ${TARNPCX_MINGW_TRIPLET}-g++-${TARNPCX_MINGW_THREADS})
else()
    set(CMAKE_C_COMPILER ${TARNPCX_MINGW_TRIPLET}-gcc)
    set(CMAKE_CXX_COMPILER ${TARNPCX_MINGW_TRIPLET}-g++)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARNPCX_MINGW_THREADS)
set(CMAKE_RC_COMPILER ${TARNPCX_MINGW_TRIPLET}-windres)

# Libraries and headers come from the target's tree (plus any prefix the
# caller names, such as an installed copy of this package); programs from
# the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TARNPCX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config, too, looks in the target's tree only: the build machine's
# libraries (ISA-L, libdeflate) are not the target's. Debian has neither
# for MinGW-w64, so the Windows tool compresses every level with zlib.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${TARNPCX_MINGW_TRIPLET}/lib/pkgconfig)
# -DTARNPCX_MINGW_PREFIX=DIR adds libraries built for the target there
# (packaging/mingw-pictures.sh: libspng and libnetpbm from Debian's source).
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARNPCX_MINGW_PREFIX)
if(TARNPCX_MINGW_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH ${TARNPCX_MINGW_PREFIX})
    set(ENV{PKG_CONFIG_LIBDIR} ${TARNPCX_MINGW_PREFIX}/lib/pkgconfig:/usr/${TARNPCX_MINGW_TRIPLET}/lib/pkgconfig)
endif()
set(ENV{PKG_CONFIG_PATH} "")
