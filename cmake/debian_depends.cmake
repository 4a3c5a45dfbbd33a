# Read by cpack (CPACK_PROJECT_CONFIG_FILE): the package's Depends, from
# dpkg-shlibdeps over qh, the library and its modules as built, and the
# packages of the libraries it loads with dlopen. CPack's own
# CPACK_DEBIAN_PACKAGE_SHLIBDEPS would do the same but would also add
# ldconfig calls for any library below /usr/lib, private ones too.
# QH_ELF_FILES and QH_DLOPENED_FILES are set by the file that includes
# this one.

if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(SHLIBDEPS_PROGRAM dpkg-shlibdeps REQUIRED)
  # dpkg-shlibdeps wants a debian/control to read, even an empty one.
  set(work "${CPACK_PACKAGE_DIRECTORY}/_shlibdeps")
  file(MAKE_DIRECTORY "${work}/debian")
  file(TOUCH "${work}/debian/control")
  execute_process(COMMAND "${SHLIBDEPS_PROGRAM}" -O ${QH_ELF_FILES}
    WORKING_DIRECTORY "${work}"
    OUTPUT_VARIABLE shlibdeps_output
    ERROR_VARIABLE shlibdeps_error
    RESULT_VARIABLE shlibdeps_result)
  file(REMOVE_RECURSE "${work}")
  if(NOT shlibdeps_result EQUAL 0 OR NOT shlibdeps_output MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps failed: ${shlibdeps_error}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
  foreach(file IN LISTS QH_DLOPENED_FILES)
    execute_process(COMMAND dpkg -S "${file}" OUTPUT_VARIABLE owner
      RESULT_VARIABLE owner_result)
    if(NOT owner_result EQUAL 0 OR NOT owner MATCHES "^([^:,]+)")
      message(FATAL_ERROR "no package holds ${file}")
    endif()
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${CMAKE_MATCH_1}")
  endforeach()
endif()
