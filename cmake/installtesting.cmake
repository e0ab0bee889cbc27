# SPDX-License-Identifier: MIT
# What the install tests share: running a command, a scratch install of the build, and the
# listing that a program of one's own prints on the demo bus.
cmake_minimum_required(VERSION 3.20)

# Runs the command; any failure ends the test with its output. The output lands in `output`.
function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGV}\nfailed (${status}):\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

# Installs the build BUILD in a fresh scratch folder, whose path lands in `scratch`; the prefix
# is ${scratch}/prefix.
macro(installscratch name)
  string(RANDOM LENGTH 8 tag)
  set(scratch ${BUILD}/${name}-${tag})
  file(REMOVE_RECURSE ${scratch})
  run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${scratch}/prefix)
endmacro()

# The examples of docs/api.md as the development package installs them, copied to
# ${scratch}/examples (one project per folder) after checking that the page shows every file of
# them as it stands.
function(copyexamples)
  set(installed ${scratch}/prefix/${DATADIR}/doc/zebkit-dev/examples)
  file(GLOB_RECURSE files RELATIVE ${installed} ${installed}/*)
  if(NOT files)
    message(FATAL_ERROR "no examples installed in ${installed}")
  endif()
  file(READ ${SOURCE}/docs/api.md page)
  foreach(file ${files})
    file(READ ${installed}/${file} text)
    string(REGEX REPLACE "^(#|//) SPDX-License-Identifier: MIT\n" "" text "${text}")
    string(FIND "${page}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "docs/api.md does not show examples/${file} as it stands")
    endif()
  endforeach()
  file(COPY ${installed}/ DESTINATION ${scratch}/examples)
endfunction()

# The demo bus: one button of each family on port 1, nothing on ports 2 and 3.
function(checkdemolisting listing)
  foreach(family 04 02 0C 01)
    if(NOT listing MATCHES "(^|\n)${family} [0-9A-F ]+on port 1\n")
      message(FATAL_ERROR "no family ${family} button in the listing:\n${listing}")
    endif()
  endforeach()
  string(REGEX MATCHALL "\n" lines "${listing}")
  list(LENGTH lines count)
  if(NOT count EQUAL 4)
    message(FATAL_ERROR "expected 4 buttons, listed:\n${listing}")
  endif()
endfunction()

# What the zebkit example prints on the demo bus: the buttons, and the clock after the KT6208.
function(checkreadbus listing)
  if(NOT listing MATCHES "^04 3C 1A 00 00 00 00 A5  KT6208 on port 1\n  clock [0-9]+ s since 1970, oscillator on\n0C 01 00 00 00 00 00 32  64-kbit memory on port 1\n")
    message(FATAL_ERROR "readbus listed:\n${listing}")
  endif()
endfunction()

# The installed libraries carry the sanitizers' instrumentation in that build.
set(sanitizeflags "")
if(SANITIZE)
  set(sanitizeflags "-fsanitize=address,undefined")
endif()
