# QH_SANITIZE builds everything with AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer. Undefined behaviour stops the program as an
# address error does, so that no report can pass unnoticed. The sanitizer
# run of the suite (the `sanitize` preset) and the fuzz build share it.
option(QH_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# QH_FUZZ builds the fuzz targets for libFuzzer (clang only) over a
# sanitized build, with every other file instrumented for its coverage.
option(QH_FUZZ "Build the fuzz targets for libFuzzer (clang, QH_SANITIZE)" OFF)

if(QH_FUZZ AND NOT QH_SANITIZE)
  message(FATAL_ERROR "QH_FUZZ needs QH_SANITIZE")
endif()
if(QH_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-sanitize=vptr,function
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QH_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
