# `cpack -G DEB` packs what `cmake --install` installs, under /usr: qh in
# /usr/bin, the archiver library and its modules private in
# /usr/lib/qh (where qh's RUNPATH $ORIGIN/../lib/qh finds them; no
# ldconfig), the man pages, and in /usr/share/doc/qh the copyright file,
# the Debian changelog and the README; the lintian overrides, each with its
# reason, in /usr/share/lintian/overrides. The packaging's own files are in
# packaging/. The dependencies are read from the libraries actually linked
# (dpkg-shlibdeps, from dpkg-dev, see debian_depends.cmake).

set(packaging_dir "${CMAKE_SOURCE_DIR}/packaging")
set(doc_build_dir "${CMAKE_BINARY_DIR}/doc")
add_gzipped_file("${packaging_dir}/changelog" "${doc_build_dir}/changelog.Debian.gz")
add_gzipped_file("${CMAKE_SOURCE_DIR}/README.md" "${doc_build_dir}/README.md.gz")
add_custom_target(package_documents ALL DEPENDS
  "${doc_build_dir}/changelog.Debian.gz" "${doc_build_dir}/README.md.gz")
install(FILES "${packaging_dir}/copyright" "${doc_build_dir}/changelog.Debian.gz"
  "${doc_build_dir}/README.md.gz" DESTINATION share/doc/qh)
install(FILES "${packaging_dir}/lintian-overrides"
  DESTINATION share/lintian/overrides RENAME qh)

# A stripped install (cpack's, `cmake --install --strip`) also drops the
# compilers' .comment notes, as Debian's dh_strip does.
install(CODE "set(qh_strip \"${CMAKE_STRIP}\")
set(qh_elf_files bin/$<TARGET_FILE_NAME:qh>
  ${QH_LIBRARY_DESTINATION}/$<TARGET_FILE_NAME:archiver>
  ${QH_LIBRARY_DESTINATION}/$<TARGET_FILE_NAME:archiver_core_module>
  ${QH_LIBRARY_DESTINATION}/$<TARGET_FILE_NAME:archiver_libarchive>
  ${QH_LIBRARY_DESTINATION}/$<TARGET_FILE_NAME:archiver_zip>)")
install(CODE [[
if(CMAKE_INSTALL_DO_STRIP)
  foreach(file IN LISTS qh_elf_files)
    execute_process(COMMAND "${qh_strip}" --remove-section=.comment
      "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${file}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()
]])

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qh)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# The first packaging of this version; packaging/changelog says the same.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# No person is named; see packaging/lintian-overrides.
set(CPACK_PACKAGE_CONTACT "QH developers <qh@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "command-line front end for the 7-zip32 archiver library")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "qh hands one archive command (add, delete, extract, list, test, update)
to the archiver library lib7-zip32.so, shipped with it, and prints the
library's result and report. The library reads zip, 7z, tar and the other
formats libarchive reads, and writes zip and 7z archives.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# libcrypto is loaded with dlopen (archiver/formats/crypto_calls.h): no
# ELF file names it, so its package is added apart.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
get_filename_component(libcrypto_file "${OPENSSL_CRYPTO_LIBRARY}" REALPATH)
file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/CPackDepends.cmake" CONTENT
"set(QH_DLOPENED_FILES \"${libcrypto_file}\")
set(QH_ELF_FILES \"$<TARGET_FILE:qh>;$<TARGET_FILE:archiver>;$<TARGET_FILE:archiver_core_module>;$<TARGET_FILE:archiver_libarchive>;$<TARGET_FILE:archiver_zip>\")
include(\"${CMAKE_SOURCE_DIR}/cmake/debian_depends.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/CPackDepends.cmake")
# Without debug information the package holds no path of the build.
set(CPACK_STRIP_FILES ON)
include(CPack)
