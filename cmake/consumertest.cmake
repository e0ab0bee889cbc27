# SPDX-License-Identifier: MIT
# Installs the build in a scratch prefix, builds a small program of one's own
# against it with find_package(buslink), and has it list the demo bus.
# -DBUILD, -DSOURCE, -DCXX, -DSANITIZE.
include(${CMAKE_CURRENT_LIST_DIR}/installtesting.cmake)
installscratch(consumer)
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${scratch}/build -DCMAKE_CXX_COMPILER=${CXX}
  -DCMAKE_PREFIX_PATH=${scratch}/prefix -DCMAKE_CXX_FLAGS=${sanitizeflags} -DCMAKE_EXE_LINKER_FLAGS=${sanitizeflags})
run(${CMAKE_COMMAND} --build ${scratch}/build)
run(${CMAKE_COMMAND} -E env ZEB_BUS=sim:${scratch}/bus.json ${scratch}/build/listbus)
checkdemolisting("${output}")

# The README's zebkit example is this very program, and it runs on the demo bus.
file(READ ${SOURCE}/readbus.cpp example)
string(REPLACE "// SPDX-License-Identifier: MIT\n" "" example "${example}")
file(READ ${SOURCE}/../../README.md readme)
string(FIND "${readme}" "${example}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md does not show cmake/consumer/readbus.cpp as it stands")
endif()
run(${CMAKE_COMMAND} -E env ZEB_BUS=sim:${scratch}/bus.json ${scratch}/build/readbus)
checkreadbus("${output}")
run(${CMAKE_COMMAND} -E env ZEB_BUS=sim:${scratch}/bus.json ${scratch}/prefix/bin/zeb read 04 1)
if(NOT output MATCHES "seen by readbus")
  message(FATAL_ERROR "page 1 after readbus:\n${output}")
endif()
file(REMOVE_RECURSE ${scratch})
