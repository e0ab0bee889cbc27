# SPDX-License-Identifier: MIT
# Installs the build in a scratch prefix and builds against it without CMake, with no flag but
# what pkg-config gives: every installed header, the version, and the pkg-config command lines
# of docs/api.md on the installed examples, which then read the demo bus through the shared
# library, which a prefix outside the system's is found in through LD_LIBRARY_PATH.
# -DBUILD, -DSOURCE, -DCXX, -DSANITIZE, -DDATADIR, -DLIBDIR, -DINCLUDEDIR, -DVERSION.
include(${CMAKE_CURRENT_LIST_DIR}/installtesting.cmake)
installscratch(pkgconfig)
copyexamples()
set(ENV{PKG_CONFIG_PATH} ${scratch}/prefix/${LIBDIR}/pkgconfig)
set(ENV{LD_LIBRARY_PATH} ${scratch}/prefix/${LIBDIR})
run(pkg-config --cflags zebkit)
separate_arguments(cflags UNIX_COMMAND "${output}")

# A header that needs one that was not installed, or a language level the flags do not give,
# fails here, not in a user's build. Every installed header is under zebkit/ and needs nothing
# but the standard library: the JSON library's header is made empty.
file(GLOB_RECURSE headers RELATIVE ${scratch}/prefix/${INCLUDEDIR} ${scratch}/prefix/${INCLUDEDIR}/*)
if(NOT headers)
  message(FATAL_ERROR "no headers installed in ${scratch}/prefix/${INCLUDEDIR}")
endif()
set(includes "")
foreach(header ${headers})
  if(NOT header MATCHES "^zebkit/[a-z0-9/]+\\.h$")
    message(FATAL_ERROR "installed outside zebkit/: ${INCLUDEDIR}/${header}")
  endif()
  string(APPEND includes "#include <${header}>\n")
endforeach()
file(WRITE ${scratch}/headers.cpp "${includes}")
if(cflags MATCHES "-std=")
  message(FATAL_ERROR "zebkit.pc gives a language level (${cflags}): it would lower a later one")
endif()
foreach(level c++20 c++23)
  run(${CXX} -std=${level} -fsyntax-only -DINCLUDE_NLOHMANN_JSON_HPP_ ${scratch}/headers.cpp ${cflags})
endforeach()
run(pkg-config --print-requires zebkit)
if(NOT output STREQUAL "")
  message(FATAL_ERROR "zebkit.pc requires '${output}'")
endif()

# The installed header and library tell the project's version.
file(WRITE ${scratch}/version.cpp "#include <cstdio>\n#include <zebkit/version.h>\n"
  "int main() { std::printf(\"%s %s\\n\", ZEBKIT_VERSION_STRING, zebkit::version().data()); }\n")
run(pkg-config --libs zebkit)
separate_arguments(libs UNIX_COMMAND "${output}")
run(${CXX} -std=c++20 ${sanitizeflags} ${scratch}/version.cpp -o ${scratch}/version ${cflags} ${libs})
run(${scratch}/version)
if(NOT output STREQUAL "${VERSION} ${VERSION}\n")
  message(FATAL_ERROR "the installed version says '${output}', the project is ${VERSION}")
endif()

# The page's lines `c++ -std=c++20 NAME.cpp $(pkg-config ...) -o NAME`, run as they stand in the
# example's folder; `c++` is the build's compiler (with the sanitizers where the libraries carry them).
file(READ ${SOURCE}/docs/api.md page)
string(REGEX MATCHALL "\n    c\\+\\+ -std=c\\+\\+20 [a-z]+\\.cpp [^\n]*pkg-config[^\n]*" commands "${page}")
file(WRITE ${scratch}/shim/c++ "#!/bin/sh\nexec '${CXX}' ${sanitizeflags} \"$@\"\n")
file(CHMOD ${scratch}/shim/c++ PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(built "")
foreach(command ${commands})
  string(STRIP "${command}" command)
  string(REGEX MATCH "^c\\+\\+ -std=c\\+\\+20 ([a-z]+)\\.cpp" _ "${command}")
  set(example ${CMAKE_MATCH_1})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${scratch}/shim:$ENV{PATH}" sh -c "${command}"
    WORKING_DIRECTORY ${scratch}/examples/${example} RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "docs/api.md's `${command}` failed (${status}):\n${err}")
  endif()
  list(APPEND built ${example})
endforeach()
foreach(example listbus readbus)
  if(NOT example IN_LIST built)
    message(FATAL_ERROR "docs/api.md shows no pkg-config build of ${example}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -E env ZEB_BUS=sim:${scratch}/bus.json ${scratch}/examples/listbus/listbus)
checkdemolisting("${output}")
run(${CMAKE_COMMAND} -E env ZEB_BUS=sim:${scratch}/bus.json ${scratch}/examples/readbus/readbus)
checkreadbus("${output}")
file(REMOVE_RECURSE ${scratch})
