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
