# Sanitizer and fuzzing builds (the presets asan, tsan and fuzz set these).
#
# TRELKIT_SANITIZE names the sanitizers that every target is built and linked with, as
# -fsanitize takes them: "address,undefined,float-cast-overflow" or "thread". Any report ends
# the program with a failure: UBSan does not recover, and ASan's leak check runs at exit.
#
# TRELKIT_BUILD_FUZZERS adds the libFuzzer harnesses of fuzz/ (clang only). Everything else is
# then instrumented for coverage as well, so that the fuzzer sees inside the library.
set(TRELKIT_SANITIZE "" CACHE STRING
  "Sanitizers for every target, e.g. address,undefined,float-cast-overflow or thread")
option(TRELKIT_BUILD_FUZZERS "Build the libFuzzer harnesses under fuzz/ (needs clang)" OFF)

if(TRELKIT_SANITIZE)
  add_compile_options(-fsanitize=${TRELKIT_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${TRELKIT_SANITIZE})
  if(NOT TRELKIT_SANITIZE MATCHES "thread")
    add_compile_options(-fno-sanitize-recover=all)
  endif()
endif()

if(TRELKIT_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TRELKIT_BUILD_FUZZERS needs clang (libFuzzer); use the fuzz preset")
  endif()
  if(TRELKIT_BUILD_TESTS)
    message(FATAL_ERROR "TRELKIT_BUILD_FUZZERS builds no shared library for the test suites: "
      "set TRELKIT_BUILD_TESTS=OFF, or use the fuzz preset")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
