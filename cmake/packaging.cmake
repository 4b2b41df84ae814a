# Installation and packaging.
#
#   cmake --install build [--prefix /usr/local]   bin/tlvmnt, share/man/man1/tlvmnt.1
#   cd build && cpack -G DEB                      tlvmnt_<version>_<arch>.deb (installs under /usr)
#
# Built for Windows (the mingw-w64 toolchain, build-windows/):
#
#   cd build-windows && cpack -G ZIP              tlvmnt-<version>-win64.zip: tlvmnt.exe,
#                                                 README.md, tlvmnt.html, tlvmnt.txt
include(GNUInstallDirs)

if(WIN32)
  # Everything at the top of the zip. The manual page goes as plain text and
  # HTML, rendered at build time by mandoc; with groff alone (whose HTML
  # device is a package of its own) as plain text; with neither, the zip
  # carries the program and README.md alone.
  install(TARGETS tlvmnt RUNTIME DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)
  find_program(TLVMNT_MANDOC mandoc NO_CMAKE_FIND_ROOT_PATH)
  find_program(TLVMNT_GROFF groff NO_CMAKE_FIND_ROOT_PATH)
  set(renderer ${TLVMNT_MANDOC})
  set(formats text html)
  set(extensions txt html)
  if(NOT TLVMNT_MANDOC)
    set(renderer ${TLVMNT_GROFF})
    set(formats text)
    set(extensions txt)
  endif()
  if(renderer)
    set(rendered)
    foreach(format extension IN ZIP_LISTS formats extensions)
      set(out ${PROJECT_BINARY_DIR}/manual/tlvmnt.${extension})
      add_custom_command(
        OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -DTOOL=${renderer} -DFORMAT=${format}
                -DIN=${CMAKE_SOURCE_DIR}/docs/tlvmnt.1 -DOUT=${out}
                -P ${CMAKE_CURRENT_LIST_DIR}/render-manual.cmake
        DEPENDS ${CMAKE_SOURCE_DIR}/docs/tlvmnt.1 ${CMAKE_CURRENT_LIST_DIR}/render-manual.cmake
        COMMENT "Rendering the manual page as ${format}"
        VERBATIM)
      list(APPEND rendered ${out})
    endforeach()
    # Made with the program, so that the zip can be packed right after
    # "--target tlvmnt" whatever the generator.
    add_custom_target(tlvmnt_manual ALL DEPENDS ${rendered})
    add_dependencies(tlvmnt tlvmnt_manual)
    install(FILES ${rendered} DESTINATION .)
  else()
    message(WARNING "neither mandoc nor groff found: the zip has no manual page")
  endif()
else()
  install(TARGETS tlvmnt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/docs/tlvmnt.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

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

if(WIN32)
  # A zip to unpack into the BBS directory: no top folder, no /usr.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tlvmnt-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
  set(CPACK_PRE_BUILD_SCRIPTS)
endif()

include(CPack)
