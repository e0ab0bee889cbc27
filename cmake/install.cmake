# SPDX-License-Identifier: MIT
# Installation and the Debian package. Included last, once every folder has
# made its targets, so that only the programs that exist are installed.
include(CMakePackageConfigHelpers)

foreach(program busprobe Clockset Vaultset clockview)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

# The library, and what a program of its own needs to get a bus as ours do
# (platform::openbusorexit): the backends and the simulated bus.
install(TARGETS boundary buttoncodes buslink sim platform EXPORT buslinkTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(folder boundary buslink platform sim)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/include/${folder} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/buttons/codes/include/buttons DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(buslinkconfigdir ${CMAKE_INSTALL_LIBDIR}/cmake/buslink)
install(EXPORT buslinkTargets NAMESPACE buslink:: DESTINATION ${buslinkconfigdir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/buslinkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/buslinkConfig.cmake INSTALL_DESTINATION ${buslinkconfigdir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/buslinkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/buslinkConfig.cmake ${PROJECT_BINARY_DIR}/buslinkConfigVersion.cmake
  DESTINATION ${buslinkconfigdir})

# A program of one's own built against a fresh install, listing the demo bus.
if(ZEBKIT_TESTS)
  add_test(NAME Install.ConsumerProjectListsTheDemoBus
    COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DSOURCE=${CMAKE_CURRENT_LIST_DIR}/consumer
      -DCXX=${CMAKE_CXX_COMPILER} -DSANITIZE=${ZEBKIT_SANITIZE} -P ${CMAKE_CURRENT_LIST_DIR}/consumertest.cmake)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zebkit)
set(CPACK_PACKAGE_CONTACT "zebkit maintainers <maintainers@zebkit.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ZEB bus buttons through a KT8030 parallel-port adapter: programs and library")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Needed only to build against the library (find_package(buslink)).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "nlohmann-json3-dev")
include(CPack)
