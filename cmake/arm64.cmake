# Cross-building for arm64 Linux (64-bit ARM, little-endian: the Raspberry Pi
# 3, 4 and 5 with a 64-bit OS) with Debian's aarch64-linux-gnu compilers:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/arm64.cmake ...
# scripts/build-cross.sh arm64 does the whole build, its tests under qemu-aarch64 and
# the package.
set(KELPO_CROSS_TRIPLE aarch64-linux-gnu)
set(KELPO_CROSS_PROCESSOR aarch64)
set(KELPO_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
