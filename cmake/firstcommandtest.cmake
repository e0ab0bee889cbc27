# SPDX-License-Identifier: MIT
# The README's first command as a new user runs it, in a build folder of its own, on a machine
# that has only what tools/setup installs (the finds of the test and documentation tools are
# turned off): it builds without them, the survey it ends with runs, and `cmake --install`
# works right after it. -DSOURCE, -DBUILD, -DJOBS.
include(${CMAKE_CURRENT_LIST_DIR}/installtesting.cmake)

file(READ ${SOURCE}/README.md readme)
set(expected [[tools/setup && cmake -S . -B build && cmake --build build -j"$(nproc)" --target programs && build/bin/busprobe]])
string(FIND "${readme}" "    ${expected}\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md's first command is no longer `${expected}`: bring this test along")
endif()

string(RANDOM LENGTH 8 tag)
set(scratch ${BUILD}/firstcommand-${tag})
file(REMOVE_RECURSE ${scratch})
set(folder ${scratch}/build)
# What tools/setup leaves out, as if it were not there.
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${folder} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_Doxygen=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON)
run(${CMAKE_COMMAND} --build ${folder} -j${JOBS} --target programs)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ZEB_BUS=sim:${scratch}/bus.json ${folder}/bin/busprobe
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output MATCHES "Rom Data: 04 3C 1A 00 00 00 00 A5")
  message(FATAL_ERROR "the first command's busprobe (${status}):\n${output}\n${errors}")
endif()

run(${CMAKE_COMMAND} --install ${folder} --prefix ${scratch}/prefix)
foreach(program bin/busprobe bin/Clockset bin/Vaultset bin/clockview bin/zeb bin/zebsim bin/zeb-mqtt sbin/zebd)
  if(NOT EXISTS ${scratch}/prefix/${program})
    message(FATAL_ERROR "cmake --install after the first command left out ${program}")
  endif()
endforeach()
run(${scratch}/prefix/sbin/zebd --version)
file(REMOVE_RECURSE ${scratch})
