# Cross-building for s390x Linux (IBM Z, 64-bit and big-endian; run here
# under qemu to show that every stored file has the same bytes on a
# big-endian processor) with Debian's s390x-linux-gnu compilers:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/s390x.cmake ...
# scripts/build-cross.sh s390x does the whole build and its tests under
# qemu-s390x.
set(KELPO_CROSS_TRIPLE s390x-linux-gnu)
set(KELPO_CROSS_PROCESSOR s390x)
set(KELPO_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
