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
file(REMOVE_RECURSE ${scratch})
