# SPDX-License-Identifier: MIT
# The fuzz targets as tests of the main build: fuzz/run builds them with clang in a folder of
# the build tree, then runs each for a bounded time. Added only where clang can link a
# libFuzzer target; the sanitizer build leaves them out, the fuzzers carry their own.
set(ZEBKIT_FUZZ_SECONDS 20 CACHE STRING "How long each fuzz test runs its fuzzer, in seconds")

find_program(ZEBKIT_CLANGXX NAMES clang++ clang++-16 clang++-15 clang++-14)
set(zebkit_libfuzzer OFF)
if(ZEBKIT_CLANGXX)
  set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/fuzzprobe)
  file(WRITE ${probe}.cpp "#include <cstddef>\n#include <cstdint>\n"
       "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
  execute_process(COMMAND ${ZEBKIT_CLANGXX} -fsanitize=fuzzer,address,undefined ${probe}.cpp -o ${probe}
                  RESULT_VARIABLE probed OUTPUT_QUIET ERROR_QUIET)
  if(probed EQUAL 0)
    set(zebkit_libfuzzer ON)
  endif()
endif()

if(zebkit_libfuzzer)
  set(fuzzbuild ${CMAKE_BINARY_DIR}/fuzz)
  add_test(NAME fuzz_build COMMAND ${CMAKE_CURRENT_LIST_DIR}/run build ${fuzzbuild} ${ZEBKIT_CLANGXX})
  # The label keeps them out of a plain ctest (they take most of a run's time): ZEBKIT_FUZZ=1
  # puts them back, ZEBKIT_FUZZ=1 ctest -L fuzz runs them alone.
  set_tests_properties(fuzz_build PROPERTIES FIXTURES_SETUP fuzzers TIMEOUT 900 LABELS fuzz)
  foreach(target busfile screen request)
    add_test(NAME fuzz_${target} COMMAND ${CMAKE_CURRENT_LIST_DIR}/run ${target} ${fuzzbuild} ${ZEBKIT_FUZZ_SECONDS})
    set_tests_properties(fuzz_${target} PROPERTIES FIXTURES_REQUIRED fuzzers TIMEOUT 600 LABELS fuzz)
  endforeach()
else()
  message(STATUS "No clang with libFuzzer: the fuzz tests are left out")
endif()
