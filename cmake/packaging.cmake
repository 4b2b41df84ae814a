# Installation and packaging.
#
#   cmake --install build [--prefix /usr/local]   bin/tlvmnt, share/man/man1/tlvmnt.1
#   cd build && cpack -G DEB                      tlvmnt_<version>_<arch>.deb (installs under /usr)
include(GNUInstallDirs)

install(TARGETS tlvmnt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/tlvmnt.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(TLVMNT_PACKAGE_MAINTAINER "tlvmnt maintainers <tlvmnt@example.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

# The package carries the version the program prints with --version, the
# project's (CMakeLists.txt).
set(CPACK_PACKAGE_NAME tlvmnt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR tlvmnt)
set(CPACK_PACKAGE_CONTACT "${TLVMNT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Talverin data maintenance for BBS operators")
set(CPACK_PACKAGE_DESCRIPTION
    "tlvmnt reads every user name from the BBS user file USER.BBS and drops the
entries of users who no longer exist from the Talverin verification data file
TALVERIN.DAT, keeping the old file as TALVERIN.BAK. It logs what it did to the
BBS activity log and shows its progress on an 80x25 colour text screen; DOS
drives are mapped to host directories with TLVMNT_DRIVE_<L> variables.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY tlvmnt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TLVMNT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends: from the libraries the program really links (libc, libstdc++, libgcc).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian ships manual pages compressed; the staged page is gzipped before packing.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress-manual.cmake)

include(CPack)
