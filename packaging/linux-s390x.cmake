# 64-bit IBM Z Linux (big-endian) with Debian's g++-s390x-linux-gnu, run under
# qemu-user:
#   cmake -S . -B build-s390x --toolchain packaging/linux-s390x.cmake -DTARNPCX_BUILD_TOOLS=OFF
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TARNPCX_CROSS_TRIPLET s390x-linux-gnu)
set(TARNPCX_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
