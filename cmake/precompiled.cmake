# SPDX-License-Identifier: MIT
# nlohmann/json.hpp and gtest/gtest.h take longer to parse than most units take to compile,
# and most units include them: json.hpp through the bus file's headers, gtest.h in every test.
# Each is parsed once into a precompiled header that the units of the targets using it load:
# one for the tests (both headers), one for the other targets that link the JSON library or
# the simulated bus. A unit the compiler cannot use it for parses the headers as before.
# Off by default: the libraries are built with -fPIC and the programs and tests with -fPIE,
# and the compiler refuses a header precompiled with the other, so one shared header per
# kind of target is needed before this pays.
option(ZEBKIT_PRECOMPILE "Precompile the headers that most units include" OFF)
if(NOT ZEBKIT_PRECOMPILE)
  return()
endif()

function(zebkit_alltargets out dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    zebkit_alltargets(more ${subdir})
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

set(precompiledsource ${CMAKE_CURRENT_LIST_DIR}/precompiled.cpp)
add_library(precompiledjson STATIC ${precompiledsource})
target_link_libraries(precompiledjson PRIVATE nlohmann_json::nlohmann_json)
target_precompile_headers(precompiledjson PRIVATE <nlohmann/json.hpp>)
if(ZEBKIT_TESTS)
  add_library(precompiledtests STATIC ${precompiledsource})
  target_link_libraries(precompiledtests PRIVATE nlohmann_json::nlohmann_json GTest::gtest)
  target_precompile_headers(precompiledtests PRIVATE <gtest/gtest.h> <nlohmann/json.hpp>)
endif()

zebkit_alltargets(targets ${PROJECT_SOURCE_DIR})
foreach(target ${targets})
  get_target_property(type ${target} TYPE)
  get_target_property(own ${target} PRECOMPILE_HEADERS)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$" OR own OR target MATCHES "^precompiled")
    continue()
  endif()
  # A feature-test macro (_XOPEN_SOURCE_EXTENDED, ...) changes the standard headers, so the
  # compiler would refuse the shared header for such a target.
  get_target_property(definitions ${target} COMPILE_DEFINITIONS)
  if(definitions MATCHES "(^|;)_")
    continue()
  endif()
  get_target_property(libraries ${target} LINK_LIBRARIES)
  if(NOT libraries)
    set(libraries "")
  endif()
  if(ZEBKIT_TESTS AND libraries MATCHES "(^|;)(GTest::gtest|GTest::gtest_main|GTest::gmock|faultcheck)(;|$)")
    target_precompile_headers(${target} REUSE_FROM precompiledtests)
  elseif(libraries MATCHES "(^|;)(nlohmann_json::nlohmann_json|sim|simtesting)(;|$)")
    target_precompile_headers(${target} REUSE_FROM precompiledjson)
  endif()
endforeach()
