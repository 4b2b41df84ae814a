# Installation and packaging.
#
#   cmake --install build [--prefix /usr/local]   bin/tlvmnt, share/man/man1/tlvmnt.1
#   dpkg-buildpackage -b -us -uc                  the Debian package, from debian/
#                                                 (tools/test-package builds and checks it)
#
# Built for Windows (the mingw-w64 toolchain, build-windows/):
#
#   cd build-windows && cpack -G ZIP              tlvmnt-<version>-win64.zip: tlvmnt.exe,
#                                                 README.md, LICENSE, tlvmnt-nightly.cmd,
#                                                 tlvmnt.html, tlvmnt.txt
include(GNUInstallDirs)

if(WIN32)
  # Everything at the top of the zip. The manual page goes as plain text and
  # HTML, rendered at build time by mandoc; with groff alone (whose HTML
  # device is a package of its own) as plain text; with neither, the zip
  # carries the program and README.md alone.
  install(TARGETS tlvmnt RUNTIME DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
                ${CMAKE_SOURCE_DIR}/examples/tlvmnt-nightly.cmd DESTINATION .)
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

# CPack makes the Windows zip only; the Debian package is built from debian/.
if(NOT WIN32)
  return()
endif()

# A zip to unpack into the BBS directory: no top folder, no /usr.
set(CPACK_PACKAGE_NAME tlvmnt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR tlvmnt)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Talverin data maintenance for BBS operators")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME tlvmnt-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)

include(CPack)
