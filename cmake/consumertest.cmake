# SPDX-License-Identifier: MIT
# Installs the build in a scratch prefix and builds the installed examples with CMake as they
# stand, with nothing set but where the prefix is: listbus lists the demo bus with the plain
# library, readbus reads it through the C++ API. -DBUILD, -DSOURCE, -DCXX, -DSANITIZE, -DDATADIR.
include(${CMAKE_CURRENT_LIST_DIR}/installtesting.cmake)
installscratch(consumer)
copyexamples()
# The plain library's package needs no JSON: listbus is configured as if nlohmann-json were absent.
set(listbus_options -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=TRUE)
foreach(example listbus readbus)
  run(${CMAKE_COMMAND} -S ${scratch}/examples/${example} -B ${scratch}/build/${example}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${scratch}/prefix ${${example}_options}
    -DCMAKE_CXX_FLAGS=${sanitizeflags} -DCMAKE_EXE_LINKER_FLAGS=${sanitizeflags})
  run(${CMAKE_COMMAND} --build ${scratch}/build/${example})
endforeach()

run(${CMAKE_COMMAND} -E env ZEB_BUS=sim:${scratch}/bus.json ${scratch}/build/listbus/listbus)
checkdemolisting("${output}")
run(${CMAKE_COMMAND} -E env ZEB_BUS=sim:${scratch}/bus.json ${scratch}/build/readbus/readbus)
checkreadbus("${output}")
run(${CMAKE_COMMAND} -E env ZEB_BUS=sim:${scratch}/bus.json ${scratch}/prefix/bin/zeb read 04 1)
if(NOT output MATCHES "seen by readbus")
  message(FATAL_ERROR "page 1 after readbus:\n${output}")
endif()
file(REMOVE_RECURSE ${scratch})
