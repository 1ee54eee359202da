# Cross build for 64-bit ARM Linux with Debian's cross toolchain
# (g++-aarch64-linux-gnu) and, for running tests on an x86-64 host,
# qemu-user:
#
#   cmake --preset aarch64 && cmake --build --preset aarch64 -j8
#   ctest --preset aarch64
#
# TARNWICK_AARCH64_COMPILER=clang picks Clang instead of GCC (Clang then
# uses GCC's cross headers and libraries through --target and --gcc-toolchain).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(_tw_triple aarch64-linux-gnu)
set(_tw_sysroot /usr/${_tw_triple})

if(TARNWICK_AARCH64_COMPILER STREQUAL "clang")
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER_TARGET ${_tw_triple})
  set(CMAKE_CXX_COMPILER_TARGET ${_tw_triple})
  # Clang finds the cross GCC's headers and crt files under /usr.
  set(CMAKE_C_FLAGS_INIT "--gcc-toolchain=/usr")
  set(CMAKE_CXX_FLAGS_INIT "--gcc-toolchain=/usr")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=bfd")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=bfd")
else()
  set(CMAKE_C_COMPILER ${_tw_triple}-gcc)
  set(CMAKE_CXX_COMPILER ${_tw_triple}-g++)
endif()

set(CMAKE_FIND_ROOT_PATH ${_tw_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs (and gtest's test discovery) run under qemu-user, which
# finds the target's loader and libraries under the cross sysroot.
find_program(TARNWICK_QEMU_AARCH64 qemu-aarch64)
if(TARNWICK_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${TARNWICK_QEMU_AARCH64};-L;${_tw_sysroot}")
endif()
