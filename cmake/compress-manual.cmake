# Run by CPack on the staged files before it packs them: every manual page is
# compressed the way Debian ships them (gzip -9n, no name or time stamp).
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man*/*.[1-9]")
find_program(GZIP gzip REQUIRED)
foreach(page ${pages})
  execute_process(COMMAND ${GZIP} -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${page} failed: ${status}")
  endif()
endforeach()
