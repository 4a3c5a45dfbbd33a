# QH.EXE for 32-bit Windows. The core calls kernel32 directly, so there is
# no platform file: the executable is the core's objects alone, entered at
# ProgramEntry itself, with no C runtime start-up and no runtime library.

target_compile_definitions(qh_core PUBLIC PLATFORM_CALL=__stdcall)
# Nothing may call into a C runtime: no memcpy or memset generated for the
# copy loops, no unwind tables, no compiler ident strings.
target_compile_options(qh_core PRIVATE
  -Os -ffreestanding -fno-builtin -fno-tree-loop-distribute-patterns
  -fno-asynchronous-unwind-tables -fno-ident)

add_executable(qh WIN32 $<TARGET_OBJECTS:qh_core>)
set_target_properties(qh PROPERTIES
  OUTPUT_NAME QH SUFFIX .EXE LINKER_LANGUAGE CXX)
# Only the import library of kernel32, none of the libraries the toolchain
# adds by default.
set(CMAKE_CXX_STANDARD_LIBRARIES "")
target_link_libraries(qh PRIVATE kernel32)
# The symbol table stays, so that the entry point can be checked by name;
# DWARF is of no use to a Windows debugger.
target_link_options(qh PRIVATE
  -nostdlib -Wl,-e,_ProgramEntry -Wl,--strip-debug)
install(TARGETS qh RUNTIME DESTINATION bin)
