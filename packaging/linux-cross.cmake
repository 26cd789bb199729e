# What the Linux cross toolchain files share: Debian's cross compilers for
# TARNPCX_CROSS_TRIPLET, libraries and headers from that target's tree (plus
# the target's multiarch folders and any prefix the caller names, such as a
# GoogleTest built for the target), and qemu-user to run what they build when
# TARNPCX_CROSS_QEMU names one and the caller chose no emulator.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${TARNPCX_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TARNPCX_CROSS_TRIPLET}-g++)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TARNPCX_CROSS_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees the target's multiarch libraries only, never the build
# machine's (whose libisal.so, say, the cross linker cannot take).
if(NOT TARNPCX_CROSS_MULTIARCH)
    set(TARNPCX_CROSS_MULTIARCH ${TARNPCX_CROSS_TRIPLET})
endif()
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${TARNPCX_CROSS_MULTIARCH}/pkgconfig:/usr/share/pkgconfig")

if(TARNPCX_CROSS_QEMU AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    # -L: the target's dynamic loader and libraries come from its tree.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNPCX_CROSS_QEMU} -L /usr/${TARNPCX_CROSS_TRIPLET})
endif()
