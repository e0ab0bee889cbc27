# SPDX-License-Identifier: MIT
# The built shared library against the ABI kept in abi/ (one file, named for the library it was
# written from: libzebkit.so.SOVERSION.VERSION.abi). A change fails unless the library says so:
# an incompatible one (a name gone, a type changed) needs a new soname, a compatible one (names
# added) a new version. -DABIDIFF, -DLIBRARY (the built file), -DBASELINES (the folder),
# -DHEADERS (the installed headers' folders), -DSONAME, -DVERSION.
file(GLOB baselines ${BASELINES}/*.abi)
list(LENGTH baselines count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${BASELINES} holds ${count} ABI files, not one: ${baselines}")
endif()
get_filename_component(baseline ${baselines} NAME)
if(NOT baseline MATCHES "^(lib[a-z]+\\.so\\.[0-9]+)\\.([0-9]+\\.[0-9]+\\.[0-9]+)\\.abi$")
  message(FATAL_ERROR "${baseline}: not named libNAME.so.SOVERSION.MAJOR.MINOR.PATCH.abi")
endif()
set(basesoname ${CMAKE_MATCH_1})
set(baseversion ${CMAKE_MATCH_2})

set(headers "")
foreach(folder ${HEADERS})
  list(APPEND headers --headers-dir2 ${folder})
endforeach()
execute_process(COMMAND ${ABIDIFF} --no-show-locs --drop-private-types --exported-interfaces-only ${headers} ${baselines} ${LIBRARY}
  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE err)
if(NOT status MATCHES "^[0-9]+$" OR status GREATER 15)
  message(FATAL_ERROR "abidiff failed (${status}):\n${report}\n${err}")
endif()
math(EXPR toolerror "${status} & 3")
math(EXPR changed "${status} & 4")
math(EXPR incompatible "${status} & 8")
if(toolerror)
  message(FATAL_ERROR "abidiff could not compare (${status}):\n${report}\n${err}")
endif()
set(renew "then write the new ABI file: cmake --build BUILD --target abibaseline")
if(NOT SONAME STREQUAL basesoname)
  message(STATUS "${SONAME} after ${basesoname}: any change is allowed; ${renew}\n${report}")
elseif(incompatible)
  message(FATAL_ERROR "an incompatible ABI change with the soname still ${SONAME}: raise "
    "ZEBKIT_SOVERSION, ${renew}\n${report}")
elseif(changed AND VERSION STREQUAL baseversion)
  message(FATAL_ERROR "the ABI grew with the version still ${VERSION}: raise the project's "
    "minor version, ${renew}\n${report}")
elseif(changed)
  message(STATUS "the ABI grew with the version (${baseversion} to ${VERSION}); ${renew}\n${report}")
endif()
