# SPDX-License-Identifier: MIT
# Installs the build in a scratch prefix and builds against it without CMake, with the flags
# pkg-config gives for buslink: every installed header, and the small program of
# the CMake consumer, which then lists the demo bus.
# -DBUILD, -DSOURCE (the consumer's folder), -DCXX, -DSANITIZE, -DLIBDIR, -DINCLUDEDIR.
include(${CMAKE_CURRENT_LIST_DIR}/installtesting.cmake)
installscratch(pkgconfig)
set(ENV{PKG_CONFIG_PATH} ${scratch}/prefix/${LIBDIR}/pkgconfig)
run(pkg-config --cflags buslink)
separate_arguments(cflags UNIX_COMMAND "${output}")
run(pkg-config --cflags --libs buslink)
separate_arguments(flags UNIX_COMMAND "${output}")

# A header that needs one that was not installed fails here, not in a user's build.
file(GLOB_RECURSE headers RELATIVE ${scratch}/prefix/${INCLUDEDIR} ${scratch}/prefix/${INCLUDEDIR}/*.h)
if(NOT headers)
  message(FATAL_ERROR "no headers installed in ${scratch}/prefix/${INCLUDEDIR}")
endif()
set(includes "")
foreach(header ${headers})
  string(APPEND includes "#include \"${header}\"\n")
endforeach()
file(WRITE ${scratch}/headers.cpp "${includes}")
run(${CXX} -std=c++20 -fsyntax-only ${scratch}/headers.cpp ${cflags})

run(${CXX} -std=c++20 ${sanitizeflags} ${SOURCE}/listbus.cpp -o ${scratch}/listbus ${flags})
run(${CMAKE_COMMAND} -E env ZEB_BUS=sim:${scratch}/bus.json ${scratch}/listbus)
checkdemolisting("${output}")

# The C++ API through zebkit.pc.
run(pkg-config --cflags --libs zebkit)
separate_arguments(flags UNIX_COMMAND "${output}")
run(${CXX} -std=c++20 ${sanitizeflags} ${SOURCE}/readbus.cpp -o ${scratch}/readbus ${flags})
run(${CMAKE_COMMAND} -E env ZEB_BUS=sim:${scratch}/bus.json ${scratch}/readbus)
checkreadbus("${output}")
file(REMOVE_RECURSE ${scratch})
