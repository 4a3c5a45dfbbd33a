# gzip -9n, as Debian keeps man pages and long documents: no name and no
# time in the header, so the same input always gives the same bytes.

find_program(GZIP_PROGRAM gzip REQUIRED)

# Makes OUTPUT (a name ending in .gz) from SOURCE at build time; a source
# from elsewhere is first copied beside OUTPUT, under OUTPUT's name less .gz.
function(add_gzipped_file source output)
  string(REGEX REPLACE "\\.gz$" "" plain "${output}")
  set(copy "")
  if(NOT source STREQUAL plain)
    set(copy COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${plain}")
  endif()
  add_custom_command(
    OUTPUT "${output}"
    ${copy}
    COMMAND "${GZIP_PROGRAM}" -9nkf "${plain}"
    DEPENDS "${source}"
    VERBATIM)
endfunction()
