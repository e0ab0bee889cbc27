# SPDX-License-Identifier: MIT
# Writes the ABI of the built shared library into abi/ in place of the one there: for a release
# whose soname or version says the ABI changed. -DABIDW, -DLIBRARY, -DBASELINES, -DHEADERS, -DNAME.
file(GLOB old ${BASELINES}/*.abi)
set(headers "")
foreach(folder ${HEADERS})
  list(APPEND headers --headers-dir ${folder})
endforeach()
# No paths or line numbers: the file is the same from any checkout.
execute_process(COMMAND ${ABIDW} --no-show-locs --no-corpus-path --no-comp-dir-path --drop-private-types --exported-interfaces-only
    ${headers} --out-file ${BASELINES}/${NAME}.new ${LIBRARY}
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "abidw failed (${status}): ${err}")
endif()
if(old)
  file(REMOVE ${old})
endif()
file(RENAME ${BASELINES}/${NAME}.new ${BASELINES}/${NAME})
message(STATUS "wrote ${BASELINES}/${NAME}")

# The Debian symbols file beside it, in the source form (demangled C++ names, so that one file
# holds on every architecture): the exports as dpkg-gensymbols finds them, each with the version
# that the old file gives it, or this one for a new name. -DGENSYMBOLS, -DCXXFILT, -DSYMBOLS,
# -DPACKAGE, -DVERSION.
if(NOT GENSYMBOLS OR NOT CXXFILT)
  message(STATUS "no dpkg-gensymbols or c++filt: ${SYMBOLS} is left as it is")
  return()
endif()
set(base "")
if(EXISTS ${SYMBOLS})
  set(base -I${SYMBOLS})
endif()
execute_process(COMMAND ${GENSYMBOLS} -q -p${PACKAGE} -v${VERSION} -e${LIBRARY} ${base} -O${SYMBOLS}.new
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-gensymbols failed (${status}): ${err}")
endif()
file(STRINGS ${SYMBOLS}.new lines)
file(REMOVE ${SYMBOLS}.new)
list(POP_FRONT lines header)
set(text "${header}\n")
foreach(line ${lines})
  if(line MATCHES "^ (_Z[^@ ]+)@([^ ]+) (.+)$")
    set(version ${CMAKE_MATCH_2})
    set(since ${CMAKE_MATCH_3})
    execute_process(COMMAND ${CXXFILT} ${CMAKE_MATCH_1} OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(APPEND text " (c++)\"${name}@${version}\" ${since}\n")
  else()
    string(APPEND text "${line}\n")
  endif()
endforeach()
file(WRITE ${SYMBOLS} "${text}")
message(STATUS "wrote ${SYMBOLS}")
