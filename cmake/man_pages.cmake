# The man pages: qh(1) in English, written by hand, and the Japanese qh(1),
# made from the usage text's pieces so that it always says what the usage
# text says. Both are installed gzipped (-9n: no name, no time), as Debian
# keeps man pages.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
include(cmake/gzip_file.cmake)

set(man_build_dir "${CMAKE_BINARY_DIR}/man")
set(english_page "${man_build_dir}/qh.1")
set(japanese_page "${man_build_dir}/ja/qh.1")
set(QH_VERSION "${PROJECT_VERSION}")
configure_file("${CMAKE_SOURCE_DIR}/man/qh.1" "${english_page}" @ONLY)

file(GLOB usage_text_pieces CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/frontend/usage_text/[0-9][0-9]-*.txt")
add_custom_command(
  OUTPUT "${japanese_page}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${man_build_dir}/ja"
  COMMAND Python3::Interpreter -B "${CMAKE_SOURCE_DIR}/man/ja/make_page.py"
          "${PROJECT_VERSION}" "${japanese_page}"
  DEPENDS "${CMAKE_SOURCE_DIR}/man/ja/make_page.py"
          "${CMAKE_SOURCE_DIR}/man/ja/page_parts.py"
          "${CMAKE_SOURCE_DIR}/frontend/usage_text/assemble.py"
          ${usage_text_pieces}
  VERBATIM)

set(gzipped_pages "")
foreach(page IN ITEMS "${english_page}" "${japanese_page}")
  add_gzipped_file("${page}" "${page}.gz")
  list(APPEND gzipped_pages "${page}.gz")
endforeach()
add_custom_target(man_pages ALL DEPENDS ${gzipped_pages})

install(FILES "${english_page}.gz" DESTINATION share/man/man1)
install(FILES "${japanese_page}.gz" DESTINATION share/man/ja/man1)
