# GoogleTest built from its sources with the compiler of the build, for the
# cross builds: Debian's libgtest-dev holds the build machine's libraries
# only, its googletest package the sources. Gives the targets gtest,
# gtest_main and their GTest:: names.
set(TLVMNT_GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH "GoogleTest's sources")
if(NOT EXISTS ${TLVMNT_GOOGLETEST_SOURCES}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources not found in ${TLVMNT_GOOGLETEST_SOURCES}: "
                      "install them (Debian: googletest) or configure with -DBUILD_TESTING=OFF")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${TLVMNT_GOOGLETEST_SOURCES} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
