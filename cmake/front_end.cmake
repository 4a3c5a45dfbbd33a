# The front end: the portable core in console/ and frontend/, the usage
# text embedded from its data file, and the platform file of the target
# system.

set(usage_text_data "${CMAKE_SOURCE_DIR}/frontend/usage_text.cp932")
set(usage_text_source "${CMAKE_BINARY_DIR}/usage_text_data.cpp")
add_custom_command(
  OUTPUT "${usage_text_source}"
  COMMAND "${CMAKE_COMMAND}" -DINPUT=${usage_text_data}
          -DOUTPUT=${usage_text_source} -DSYMBOL=UsageText
          -P "${CMAKE_SOURCE_DIR}/cmake/embed_bytes.cmake"
  DEPENDS "${usage_text_data}" "${CMAKE_SOURCE_DIR}/cmake/embed_bytes.cmake"
  VERBATIM)

# Plain procedures over static storage: nothing that allocates or needs the
# C++ runtime library.
set(front_end_options -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -Wall -Wextra)

add_library(qh_core STATIC
  console/output_writer.cpp
  frontend/archiver_binding.cpp
  frontend/run_sequence.cpp
  "${usage_text_source}")
target_include_directories(qh_core PUBLIC "${CMAKE_SOURCE_DIR}")
target_compile_options(qh_core PRIVATE ${front_end_options})

if(WIN32)
  include(cmake/front_end_win32.cmake)
else()
  target_compile_definitions(qh_core PUBLIC PLATFORM_CALL=)
  add_executable(qh platform/platform-posix.cpp)
  target_compile_options(qh PRIVATE ${front_end_options})
  target_link_libraries(qh PRIVATE qh_core ${CMAKE_DL_LIBS})
  # Linked as C, so that the executable needs no C++ runtime library. The
  # library is searched beside the executable (the build folder) and in
  # its installed place ../lib/qh, after LD_LIBRARY_PATH (RUNPATH, not
  # RPATH).
  set_target_properties(qh PROPERTIES
    LINKER_LANGUAGE C
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "\$ORIGIN;\$ORIGIN/../${QH_LIBRARY_DESTINATION}")
  target_link_options(qh PRIVATE -Wl,--enable-new-dtags)
  install(TARGETS qh RUNTIME DESTINATION bin)
endif()
