# Cross-building tlvmnt.exe, a 64-bit Windows console program, with Debian's
# mingw-w64 (package g++-mingw-w64-x86-64):
#
#   cmake -B build-windows --toolchain cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-windows --target tlvmnt
#
# The program is linked statically: no DLL of the compiler's beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TLVMNT_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model: the C++ library's threads and mutexes, which the
# test framework uses, are there.
set(CMAKE_C_COMPILER ${TLVMNT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TLVMNT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TLVMNT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TLVMNT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under wine where it is installed (Debian's wine64 puts its
# loader outside PATH).
find_program(TLVMNT_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TLVMNT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TLVMNT_WINE})
endif()
