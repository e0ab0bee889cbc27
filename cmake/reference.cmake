# SPDX-License-Identifier: MIT
# The HTML reference of the public headers (target doc, part of the default build), installed
# with the development package.
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
  message(STATUS "No doxygen: the HTML reference is not built")
  return()
endif()

get_target_property(zebkitbinary zebkit BINARY_DIR)
# Every installed header, and no other: include/zebkit and the generated version.h.
set(reference_headers ${PROJECT_SOURCE_DIR}/include/zebkit ${zebkitbinary}/include/zebkit/version.h)
list(JOIN reference_headers " " reference_inputs)
string(APPEND reference_inputs " ${PROJECT_SOURCE_DIR}/cmake/reference.md")
set(reference_strip "${PROJECT_SOURCE_DIR}/include ${zebkitbinary}/include")
set(reference_output ${PROJECT_BINARY_DIR}/reference)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)

file(GLOB_RECURSE reference_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/zebkit/*.h)
add_custom_command(OUTPUT ${reference_output}/html/index.html
  COMMAND ${CMAKE_COMMAND} -E remove_directory ${reference_output}/html
  # Doxygen opens its warnings' file before it makes the output folder.
  COMMAND ${CMAKE_COMMAND} -E make_directory ${reference_output}
  COMMAND ${DOXYGEN_EXECUTABLE} ${PROJECT_BINARY_DIR}/Doxyfile
  DEPENDS ${PROJECT_BINARY_DIR}/Doxyfile ${CMAKE_CURRENT_LIST_DIR}/reference.md ${reference_sources}
    ${zebkitbinary}/include/zebkit/version.h
  COMMENT "Writing the HTML reference in ${reference_output}/html" VERBATIM)
add_custom_target(doc ALL DEPENDS ${reference_output}/html/index.html)

install(DIRECTORY ${reference_output}/html/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zebkit-dev/html
  COMPONENT development)


# The same reference written afresh: fails on a public name doxygen finds no comment for.
if(ZEBKIT_TESTS)
  add_test(NAME Reference.EveryPublicNameIsDocumented
    COMMAND ${CMAKE_COMMAND} -DDOXYGEN=${DOXYGEN_EXECUTABLE} -DDOXYFILE=${PROJECT_BINARY_DIR}/Doxyfile
      -DOUTPUT=${PROJECT_BINARY_DIR}/referencetest "-DHEADERS=${reference_sources};${zebkitbinary}/include/zebkit/version.h"
      -P ${CMAKE_CURRENT_LIST_DIR}/referencetest.cmake)
endif()
