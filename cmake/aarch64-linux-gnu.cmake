# Cross-building tlvmnt for 64-bit ARM Linux (Raspberry Pi OS 64-bit, Debian
# arm64) with Debian's cross compiler (package g++-aarch64-linux-gnu):
#
#   cmake --preset arm64 && cmake --build --preset arm64 && ctest --preset arm64
#
# The tests run under qemu-aarch64 (package qemu-user), which finds the arm64
# C and C++ libraries in the cross toolchain's own tree.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TLVMNT_CROSS_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TLVMNT_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TLVMNT_CROSS_PREFIX}-g++)

# Only the arm64 tree: the build machine's own libraries and headers
# (GoogleTest, Google Benchmark) are for x86-64 and must not be picked up.
set(TLVMNT_CROSS_SYSROOT /usr/${TLVMNT_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH ${TLVMNT_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under qemu where it is installed; -L gives it the arm64
# dynamic loader of the cross toolchain's tree. The loader is also told to take
# the libraries from that tree: it would otherwise follow the build machine's
# library cache to Debian's own arm64 libraries where they are installed (for
# the cross-built package), of another C library version than the loader, and
# forked children of the tests then hang.
find_program(TLVMNT_QEMU qemu-aarch64 NO_CMAKE_FIND_ROOT_PATH)
if(TLVMNT_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TLVMNT_QEMU} -L ${TLVMNT_CROSS_SYSROOT}
                                    -E LD_LIBRARY_PATH=${TLVMNT_CROSS_SYSROOT}/lib)
endif()
