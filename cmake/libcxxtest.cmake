# SPDX-License-Identifier: MIT
# A program built with clang and libc++ against a fresh install links the shared library and
# lists the demo bus: the plain functions and the bus opener carry no standard-library type
# in their names, so they link whichever C++ library the program uses. -DBUILD, -DSOURCE,
# -DCLANG, -DDATADIR, -DLIBDIR.
include(${CMAKE_CURRENT_LIST_DIR}/installtesting.cmake)
installscratch(libcxx)
copyexamples()
set(ENV{PKG_CONFIG_PATH} ${scratch}/prefix/${LIBDIR}/pkgconfig)
# The command line of docs/api.md as it stands, in the example's folder; clang++ is the one found.
file(READ ${SOURCE}/docs/api.md page)
if(NOT page MATCHES "\n    (clang\\+\\+ -std=c\\+\\+20 -stdlib=libc\\+\\+ listbus\\.cpp [^\n]*)")
  message(FATAL_ERROR "docs/api.md shows no clang++ -stdlib=libc++ build of listbus")
endif()
set(command "${CMAKE_MATCH_1}")
file(WRITE ${scratch}/shim/clang++ "#!/bin/sh\nexec '${CLANG}' \"$@\"\n")
file(CHMOD ${scratch}/shim/clang++ PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${scratch}/shim:$ENV{PATH}" sh -c "${command}"
  WORKING_DIRECTORY ${scratch}/examples/listbus RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "docs/api.md's `${command}` failed (${status}):\n${err}")
endif()
file(RENAME ${scratch}/examples/listbus/listbus ${scratch}/listbus)
# Built with libc++ indeed, and with the library from the install.
run(readelf -d ${scratch}/listbus)
if(NOT output MATCHES "NEEDED[^\n]*\\[libc\\+\\+\\.so\\.1\\]" OR NOT output MATCHES "NEEDED[^\n]*\\[libzebkit\\.so\\.")
  message(FATAL_ERROR "listbus does not need both libc++ and libzebkit:\n${output}")
endif()
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${scratch}/prefix/${LIBDIR} ZEB_BUS=sim:${scratch}/bus.json
  ${scratch}/listbus)
checkdemolisting("${output}")
file(REMOVE_RECURSE ${scratch})
