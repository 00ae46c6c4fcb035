# Cross-building for armhf Linux (32-bit ARMv7 with hardware floating point,
# little-endian: the Raspberry Pi 2, 3 and later with a 32-bit OS) with
# Debian's arm-linux-gnueabihf compilers:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/armhf.cmake ...
# scripts/build-cross.sh armhf does the whole build, its tests under qemu-arm and
# the package.
set(KELPO_CROSS_TRIPLE arm-linux-gnueabihf)
set(KELPO_CROSS_PROCESSOR armv7l)
set(KELPO_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
# GCC notes on every std::vector of a struct with 64-bit members that their
# passing changed in GCC 7.1; the programs and all they link are built by one
# compiler, so the notes say nothing here.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
