# Cross-building for Windows with the mingw-w64 compilers of Debian.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw.cmake -DKELPO_WINDOWS_ARCH=i686 ...
# KELPO_WINDOWS_ARCH is x86_64 (64-bit, the default) or i686 (32-bit). The
# -posix compilers are used: the win32-thread ones lack std::mutex, which
# GoogleTest needs. The programs are linked statically, so that they need no
# DLL beyond those of Windows itself. When wine is there, tests run through it.
if(NOT KELPO_WINDOWS_ARCH)
  set(KELPO_WINDOWS_ARCH x86_64)
endif()
# Handed on to the try_compile projects that CMake makes while it looks at the compiler.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELPO_WINDOWS_ARCH)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${KELPO_WINDOWS_ARCH})
set(triple ${KELPO_WINDOWS_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# No link time in the programs' headers: two builds of one commit give the
# same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")

find_program(KELPO_WINE wine)
if(KELPO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KELPO_WINE})
endif()
# Test lists are read when the tests run, not when they are built: a program
# started through wine may take seconds on a cold prefix.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
