# The modules' own tests (src/**/*_test.cpp), one list for the Linux build
# (tests/CMakeLists.txt) and the Windows build (tests/windows/CMakeLists.txt):
# a module's new test file is added here once. The host's own test differs
# between the two and is added by each build itself.
set(TLVMNT_UNIT_TEST_SOURCES
    ${PROJECT_SOURCE_DIR}/src/app/config_test.cpp
    ${PROJECT_SOURCE_DIR}/src/app/driver_test.cpp
    ${PROJECT_SOURCE_DIR}/src/app/log_writer_test.cpp
    ${PROJECT_SOURCE_DIR}/src/app/options_test.cpp
    ${PROJECT_SOURCE_DIR}/src/app/purge_test.cpp
    ${PROJECT_SOURCE_DIR}/src/app/run_program_test.cpp
    ${PROJECT_SOURCE_DIR}/src/app/system_texts_test.cpp
    ${PROJECT_SOURCE_DIR}/src/app/usage_test.cpp
    ${PROJECT_SOURCE_DIR}/src/app/user_scan_test.cpp
    ${PROJECT_SOURCE_DIR}/src/dos/drives_test.cpp
    ${PROJECT_SOURCE_DIR}/src/dos/file_access_test.cpp
    ${PROJECT_SOURCE_DIR}/src/dos/file_lookahead_test.cpp
    ${PROJECT_SOURCE_DIR}/src/dos/host_errors_test.cpp
    ${PROJECT_SOURCE_DIR}/src/dos/host_failure_test.cpp
    ${PROJECT_SOURCE_DIR}/src/dos/paths_test.cpp
    ${PROJECT_SOURCE_DIR}/src/dos/replace_test.cpp
    ${PROJECT_SOURCE_DIR}/src/lib/code_page_437_test.cpp
    ${PROJECT_SOURCE_DIR}/src/lib/name_matcher_test.cpp
    ${PROJECT_SOURCE_DIR}/src/runtime/failure_test.cpp
    ${PROJECT_SOURCE_DIR}/src/runtime/text_test.cpp
    ${PROJECT_SOURCE_DIR}/src/screen/ansi_renderer_test.cpp
    ${PROJECT_SOURCE_DIR}/src/screen/colours_test.cpp
    ${PROJECT_SOURCE_DIR}/src/screen/screen_test.cpp
    ${PROJECT_SOURCE_DIR}/src/screen/stream_writer_test.cpp)
