# QH_SANITIZE builds everything with AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer; undefined behaviour stops the program as an
# address error does, so that no report can pass unnoticed. The sanitizer
# run of the suite (the `sanitize` preset) and the fuzz build share it.
# It takes clang, which links the sanitizers' runtime into each program:
# the libraries take it from there, and qh's dlopen stays its own, so its
# run path still finds the library (GCC's shared runtime would make the
# call its own).
option(QH_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# QH_FUZZ builds the fuzz targets for libFuzzer too, over a sanitized
# build with every other file instrumented for the fuzzer's coverage.
option(QH_FUZZ "Build the fuzz targets for libFuzzer (with QH_SANITIZE)" OFF)

if(QH_FUZZ AND NOT QH_SANITIZE)
  message(FATAL_ERROR "QH_FUZZ needs QH_SANITIZE")
endif()
if(QH_SANITIZE)
  # The checks of vptr and function types need the C++ part of the
  # runtime, which qh, linked as C, lacks. Fortified libc calls would go
  # around the sanitizers' own checks.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-sanitize=vptr,function -fno-omit-frame-pointer
                      -U_FORTIFY_SOURCE)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QH_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
