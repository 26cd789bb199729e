# 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu, run under qemu-user:
#   cmake -S . -B build-aarch64 --toolchain packaging/linux-aarch64.cmake -DTARNPCX_BUILD_TOOLS=OFF
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TARNPCX_CROSS_TRIPLET aarch64-linux-gnu)
set(TARNPCX_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
