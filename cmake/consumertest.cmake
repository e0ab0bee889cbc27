# SPDX-License-Identifier: MIT
# Installs the build in a scratch prefix, builds a small program of one's own
# against it with find_package(buslink), and has it list the demo bus.
# -DBUILD, -DSOURCE, -DCXX, -DSANITIZE.
string(RANDOM LENGTH 8 tag)
set(scratch ${BUILD}/consumer-${tag})
file(REMOVE_RECURSE ${scratch})

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGV}\nfailed (${status}):\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${scratch}/prefix)
set(flags "")
if(SANITIZE)
  # The installed libraries carry the sanitizers' instrumentation.
  set(flags "-fsanitize=address,undefined")
endif()
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${scratch}/build -DCMAKE_CXX_COMPILER=${CXX}
  -DCMAKE_PREFIX_PATH=${scratch}/prefix -DCMAKE_CXX_FLAGS=${flags} -DCMAKE_EXE_LINKER_FLAGS=${flags})
run(${CMAKE_COMMAND} --build ${scratch}/build)
run(${CMAKE_COMMAND} -E env ZEB_BUS=sim:${scratch}/bus.json ${scratch}/build/listbus)

# The demo bus: one button of each family on port 1, nothing on ports 2 and 3.
foreach(family 04 02 0C 01)
  if(NOT output MATCHES "(^|\n)${family} [0-9A-F ]+on port 1\n")
    message(FATAL_ERROR "no family ${family} button in the listing:\n${output}")
  endif()
endforeach()
string(REGEX MATCHALL "\n" lines "${output}")
list(LENGTH lines count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "expected 4 buttons, listed:\n${output}")
endif()

# The README's zebkit example is this very program, and it runs on the demo bus.
file(READ ${SOURCE}/readbus.cpp example)
string(REPLACE "// SPDX-License-Identifier: MIT\n" "" example "${example}")
file(READ ${SOURCE}/../../README.md readme)
string(FIND "${readme}" "${example}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md does not show cmake/consumer/readbus.cpp as it stands")
endif()
run(${CMAKE_COMMAND} -E env ZEB_BUS=sim:${scratch}/bus.json ${scratch}/build/readbus)
if(NOT output MATCHES "^04 3C 1A 00 00 00 00 A5  KT6208 on port 1\n  clock [0-9]+ s since 1970, oscillator on\n0C 01 00 00 00 00 00 32  64-kbit memory on port 1\n")
  message(FATAL_ERROR "readbus listed:\n${output}")
endif()
run(${CMAKE_COMMAND} -E env ZEB_BUS=sim:${scratch}/bus.json ${scratch}/prefix/bin/zeb read 04 1)
if(NOT output MATCHES "seen by readbus")
  message(FATAL_ERROR "page 1 after readbus:\n${output}")
endif()
file(REMOVE_RECURSE ${scratch})
