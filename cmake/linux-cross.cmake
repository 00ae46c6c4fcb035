# The part that the Linux cross toolchains share (arm64.cmake, armhf.cmake,
# s390x.cmake set KELPO_CROSS_TRIPLE, KELPO_CROSS_PROCESSOR and KELPO_CROSS_QEMU
# and include this file). Debian's cross compilers bring their C library and
# C++ run time under /usr/<triple>/; the programs are linked against those, as
# ordinary dynamically linked programs of that processor.
#
# When the processor's qemu user-mode emulator is there, CTest runs the test
# programs through it, with the cross run time as the emulated root for the
# loader; a program that a test starts in turn (the door, the stand-in host)
# runs only where the kernel hands foreign programs to qemu (binfmt_misc), with
# QEMU_LD_PREFIX set to the same folder (scripts/build-cross.sh does both).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${KELPO_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${KELPO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KELPO_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${KELPO_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The emulated root, for the emulator here and for scripts that run the
# programs themselves.
set(KELPO_CROSS_SYSROOT /usr/${KELPO_CROSS_TRIPLE})
find_program(KELPO_CROSS_EMULATOR ${KELPO_CROSS_QEMU})
if(KELPO_CROSS_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KELPO_CROSS_EMULATOR} -L ${KELPO_CROSS_SYSROOT})
endif()
# Test lists are read when the tests run, not while building: listing a test
# program's tests is then one more run under the emulator, not part of the build.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
