# SPDX-License-Identifier: MIT
# Installation and the Debian packages. Included last, once every folder has made its targets,
# so that only the programs that exist are installed. Components: programs, library (the shared
# library alone) and development (what building against it needs).
include(CMakePackageConfigHelpers)
find_program(GZIP gzip REQUIRED)

# Man pages and changelogs go in compressed, as Debian keeps them; -n leaves out the time stamp.
function(zebkit_gzip source output)
  get_filename_component(name ${output} NAME_WLE)
  set(copy ${PROJECT_BINARY_DIR}/compressed/${name})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${GZIP} -9nf ${copy}
    DEPENDS ${source} VERBATIM)
  set_property(GLOBAL APPEND PROPERTY zebkit_compressed ${output})
endfunction()

# Where systemd units go: under the prefix by default, /lib/systemd/system for Debian's packages.
set(ZEBKIT_SYSTEMD_UNITDIR lib/systemd/system CACHE STRING "Folder of the systemd units")

# Every program a user runs, with its man page and, where it has one, its bash completion.
set(zebkit_completions ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
foreach(program busprobe Clockset Vaultset clockview zebsim zeb zeb-mqtt zeb-web)
  if(NOT TARGET ${program})
    continue()
  endif()
  # A program goes in with its man page or not at all.
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/man/${program}.1)
    message(WARNING "${program} is not installed: it has no man page man/${program}.1")
    continue()
  endif()
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  list(APPEND zebkit_programs ${program})
  set(page ${PROJECT_BINARY_DIR}/compressed/${program}.1.gz)
  zebkit_gzip(${PROJECT_SOURCE_DIR}/man/${program}.1 ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
  get_target_property(folder ${program} SOURCE_DIR)
  if(EXISTS ${folder}/completion.bash)
    install(FILES ${folder}/completion.bash DESTINATION ${zebkit_completions} RENAME ${program}
      COMPONENT programs)
  endif()
endforeach()
# zeb-mqtt's settings, which its unit reads, and the unit.
if(zeb-mqtt IN_LIST zebkit_programs)
  install(FILES ${PROJECT_SOURCE_DIR}/mqtt/config/zeb-mqtt.conf DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/zebkit
    COMPONENT programs)
  install(FILES ${PROJECT_SOURCE_DIR}/mqtt/systemd/zeb-mqtt.service DESTINATION ${ZEBKIT_SYSTEMD_UNITDIR} COMPONENT programs)
endif()

# zeb-web's front end, which it reads from there (it has a built-in copy too), and its unit.
if(zeb-web IN_LIST zebkit_programs)
  install(FILES ${ZEBWEB_STATIC_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/zebkit/web COMPONENT programs)
  install(FILES ${PROJECT_SOURCE_DIR}/web/systemd/zeb-web.service DESTINATION ${ZEBKIT_SYSTEMD_UNITDIR} COMPONENT programs)
endif()

# The bus server: a daemon, so in sbin with its page in section 8, and its systemd units (the
# socket unit gives the socket to group zebkit, which the package makes).
set(zebkit_daemons "")
if(TARGET zebd AND EXISTS ${PROJECT_SOURCE_DIR}/man/zebd.8)
  install(TARGETS zebd RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT programs)
  zebkit_gzip(${PROJECT_SOURCE_DIR}/man/zebd.8 ${PROJECT_BINARY_DIR}/compressed/zebd.8.gz)
  install(FILES ${PROJECT_BINARY_DIR}/compressed/zebd.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT programs)
  install(FILES ${PROJECT_SOURCE_DIR}/zebd/systemd/zebd.service ${PROJECT_SOURCE_DIR}/zebd/systemd/zebd.socket
    DESTINATION ${ZEBKIT_SYSTEMD_UNITDIR} COMPONENT programs)
  install(FILES ${PROJECT_SOURCE_DIR}/zebd/systemd/zebkit.sysusers RENAME zebkit.conf DESTINATION lib/sysusers.d
    COMPONENT programs)
  install(FILES ${PROJECT_SOURCE_DIR}/zebd/systemd/zebd.conf DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/zebkit
    COMPONENT programs)
  set(zebkit_daemons zebd)
endif()

# The library: one shared object, libzebkit.so.SOVERSION, for the API and the plain functions
# (component library), and for building against it the headers of include/zebkit (the installed
# face, reached as <zebkit/...>), the .so link, the CMake package and the .pc file (component
# development). The archives stay in the build: they are the programs' and the tests', not an
# interface.
set_target_properties(zebkitshared PROPERTIES EXPORT_NAME zebkit)
install(TARGETS zebkitshared EXPORT zebkitTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zebkit DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development)
get_target_property(zebkitbinary zebkit BINARY_DIR)
install(FILES ${zebkitbinary}/include/zebkit/version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zebkit
  COMPONENT development)
# The examples of docs/api.md, each a project of its own that builds against the install as it stands.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zebkit-dev/examples
  COMPONENT development)

# A stripped install (cmake --install --strip) strips as a distribution does: compiler
# notes out of the programs, which the plain strip keeps; debug information, notes and time
# stamps out of the archives, whose symbol table a link needs.
function(zebkit_strip component arguments)
  set(files "")
  foreach(target ${ARGN})
    get_target_property(type ${target} TYPE)
    set(folder ${CMAKE_INSTALL_BINDIR})
    if(type MATCHES "^(STATIC|SHARED)_LIBRARY$")
      set(folder ${CMAKE_INSTALL_LIBDIR})
    endif()
    if(target IN_LIST zebkit_daemons)
      set(folder ${CMAKE_INSTALL_SBINDIR})
    endif()
    list(APPEND files "\${CMAKE_INSTALL_PREFIX}/${folder}/$<TARGET_FILE_NAME:${target}>")
  endforeach()
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(file ${files})
        execute_process(COMMAND \"${CMAKE_STRIP}\" ${arguments} \"\$ENV{DESTDIR}\${file}\"
          COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()" COMPONENT ${component})
endfunction()
zebkit_strip(programs "--remove-section=.comment --remove-section=.note" ${zebkit_programs} ${zebkit_daemons})
zebkit_strip(library "--strip-unneeded --remove-section=.comment --remove-section=.note" zebkitshared)

# find_package(zebkit): zebkit::zebkit, the shared library with its headers and language level.
set(zebkitconfigdir ${CMAKE_INSTALL_LIBDIR}/cmake/zebkit)
install(EXPORT zebkitTargets NAMESPACE zebkit:: DESTINATION ${zebkitconfigdir} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zebkitConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zebkitConfig.cmake INSTALL_DESTINATION ${zebkitconfigdir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zebkitConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zebkitConfig.cmake ${PROJECT_BINARY_DIR}/zebkitConfigVersion.cmake
  DESTINATION ${zebkitconfigdir} COMPONENT development)

# pkg-config, for builds without CMake: zebkit_pkgconfig(NAME DESCRIPTION REQUIRES LIBRARIES...)
# writes NAME.pc with the libraries in link order (users first) and installs it beside them.
function(zebkit_pkgconfig pc_name pc_description pc_requires)
  set(pc_requires_line "")
  if(pc_requires)
    set(pc_requires_line "Requires: ${pc_requires}")
  endif()
  set(pc_libs "")
  foreach(library ${ARGN})
    get_target_property(name ${library} OUTPUT_NAME)
    if(NOT name)
      set(name ${library})
    endif()
    string(APPEND pc_libs " -l${name}")
  endforeach()
  string(STRIP "${pc_libs}" pc_libs)
  file(RELATIVE_PATH pc_prefix_from_pcdir ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" pc_prefix_from_pcdir "${pc_prefix_from_pcdir}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in ${PROJECT_BINARY_DIR}/${pc_name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc_name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT development)
endfunction()
zebkit_pkgconfig(zebkit
  "ZEB bus buttons: the C++ API (a bus, sessions, clock, subkey and memory buttons) and the bus library's plain functions"
  "" zebkitshared)

# Debian's packages are made by debian/ (dpkg-buildpackage); the newest entry of its changelog
# names the version, so a release cannot leave it behind.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^zebkit \\(([^-)]+)-([^)]+)\\) ")
  message(FATAL_ERROR "debian/changelog: the first line is not an entry's: ${newest}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog: the newest entry is ${CMAKE_MATCH_1}, the project "
    "${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}")
endif()
set(zebkit_debian_version ${CMAKE_MATCH_1}-${CMAKE_MATCH_2})

get_property(compressed GLOBAL PROPERTY zebkit_compressed)
add_custom_target(compressed ALL DEPENDS ${compressed})

# What a user needs and nothing else (no tests, no benchmarks): the programs with their man
# pages and the libraries. The README's first command builds only this.
# After it, cmake --install has everything it installs: the daemons and the reference too.
add_custom_target(programs)
add_dependencies(programs ${zebkit_programs} ${zebkit_daemons} zebkitshared compressed)
if(TARGET doc)
  add_dependencies(programs doc)
endif()

# A program of one's own built against a fresh install with CMake and with pkg-config, the
# install's programs, and the packages.
if(ZEBKIT_TESTS)
  set(installtest ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DCXX=${CMAKE_CXX_COMPILER}
    -DSANITIZE=${ZEBKIT_SANITIZE} -DSOURCE=${PROJECT_SOURCE_DIR} -DDATADIR=${CMAKE_INSTALL_DATADIR})
  add_test(NAME Install.ConsumerProjectListsTheDemoBus
    COMMAND ${installtest} -P ${CMAKE_CURRENT_LIST_DIR}/consumertest.cmake)
  add_test(NAME Install.PkgConfigBuildListsTheDemoBus
    COMMAND ${installtest} -DLIBDIR=${CMAKE_INSTALL_LIBDIR} -DVERSION=${PROJECT_VERSION}
      -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR} -P ${CMAKE_CURRENT_LIST_DIR}/pkgconfigtest.cmake)
  add_test(NAME Install.EveryProgramWithItsManPage
    COMMAND ${installtest} "-DPROGRAMS=${zebkit_programs}" -DVERSION=${PROJECT_VERSION}
      -DBINDIR=${CMAKE_INSTALL_BINDIR} -DMANDIR=${CMAKE_INSTALL_MANDIR}
      -P ${CMAKE_CURRENT_LIST_DIR}/prefixtest.cmake)
  # Once is enough: the sanitizer build's packages would be the same, only slower to make.
  if(NOT ZEBKIT_SANITIZE)
    find_program(PYTHON3 python3)
    add_test(NAME Install.DebianPackagesCompleteAndLintianClean
      COMMAND ${PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/packagetest.py ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/packages
        ${zebkit_debian_version} ${CMAKE_INSTALL_LIBDIR} ${CMAKE_INSTALL_INCLUDEDIR} 6)
    set_tests_properties(Install.DebianPackagesCompleteAndLintianClean PROPERTIES TIMEOUT 1800)
  endif()
  find_program(PYTHON3 python3)
  # The services' units as systemd reads them, with the manual's drop-ins, and how far they
  # are sandboxed.
  if(TARGET zebd AND TARGET zeb-mqtt)
    find_program(SYSTEMD_ANALYZE systemd-analyze)
    if(SYSTEMD_ANALYZE AND PYTHON3)
      add_test(NAME Units.VerifyCleanAndSandboxed
        COMMAND ${PYTHON3} ${PROJECT_SOURCE_DIR}/zebd/systemd/tests/units.py ${PROJECT_SOURCE_DIR}
          $<TARGET_FILE_DIR:zebd>)
    else()
      add_test(NAME Units.VerifyCleanAndSandboxed
        COMMAND ${CMAKE_COMMAND} -E echo "no systemd-analyze or python3: tools/setup --test installs them")
      set_tests_properties(Units.VerifyCleanAndSandboxed PROPERTIES WILL_FAIL ON)
    endif()
  endif()
  # The pages as mandoc reads them; tools/setup --test installs it.
  find_program(MANDOC mandoc)
  if(MANDOC AND PYTHON3)
    add_test(NAME Man.PagesLintCleanWithQuotedJsonAndSeeAlso
      COMMAND ${PYTHON3} ${PROJECT_SOURCE_DIR}/man/tests/pages.py ${PROJECT_SOURCE_DIR}/man)
  else()
    add_test(NAME Man.PagesLintCleanWithQuotedJsonAndSeeAlso
      COMMAND ${CMAKE_COMMAND} -E echo "no mandoc or python3: tools/setup --test installs them")
    set_tests_properties(Man.PagesLintCleanWithQuotedJsonAndSeeAlso PROPERTIES WILL_FAIL ON)
  endif()
  # A program built with clang and libc++ links the installed shared library.
  find_program(CLANGXX clang++)
  if(CLANGXX AND NOT ZEBKIT_SANITIZE)
    add_test(NAME Install.LibcxxProgramLinksTheSharedLibrary
      COMMAND ${installtest} -DCLANG=${CLANGXX} -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
        -P ${CMAKE_CURRENT_LIST_DIR}/libcxxtest.cmake)
    set_tests_properties(Install.LibcxxProgramLinksTheSharedLibrary PROPERTIES LABELS long)
  endif()
  # A build of its own: with six jobs, as the other tests run beside it.
  add_test(NAME Install.FirstCommandBuildsWithoutTestToolsAndInstalls
    COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DSOURCE=${PROJECT_SOURCE_DIR} -DJOBS=6
      -P ${CMAKE_CURRENT_LIST_DIR}/firstcommandtest.cmake)
  # Each installs and builds for seconds: out of the everyday ctest.
  set_tests_properties(Install.ConsumerProjectListsTheDemoBus Install.PkgConfigBuildListsTheDemoBus
    Install.EveryProgramWithItsManPage Install.FirstCommandBuildsWithoutTestToolsAndInstalls PROPERTIES LABELS long)
  if(TEST Install.DebianPackagesCompleteAndLintianClean)
    set_tests_properties(Install.DebianPackagesCompleteAndLintianClean PROPERTIES LABELS long)
  endif()
endif()

# The shared library's ABI against the one kept in abi/; abidw reads it from the debug
# information, so only a build that has it checks (the default, RelWithDebInfo).
find_program(ABIDIFF abidiff)
find_program(ABIDW abidw)
set(zebkit_abi_headers ${PROJECT_SOURCE_DIR}/include/zebkit ${zebkitbinary}/include/zebkit)
set(zebkit_abi_name libzebkit.so.${ZEBKIT_SOVERSION}.${PROJECT_VERSION}.abi)
# The symbols file of debian/ lists every export of the library and nothing more
# (dpkg-gensymbols -c4, as a Debian build checks it).
find_program(DPKG_GENSYMBOLS dpkg-gensymbols)
find_program(CXXFILT c++filt)
set(zebkit_symbols ${PROJECT_SOURCE_DIR}/debian/libzebkit${ZEBKIT_SOVERSION}.symbols)
# abi/ and the symbols file written afresh from the built library, for a change that the
# soname or the version says.
if(ABIDW)
  add_custom_target(abibaseline
    COMMAND ${CMAKE_COMMAND} -DABIDW=${ABIDW} -DLIBRARY=$<TARGET_FILE:zebkitshared>
      -DBASELINES=${PROJECT_SOURCE_DIR}/abi "-DHEADERS=${zebkit_abi_headers}" -DNAME=${zebkit_abi_name}
      -DGENSYMBOLS=${DPKG_GENSYMBOLS} -DCXXFILT=${CXXFILT} -DSYMBOLS=${zebkit_symbols}
      -DPACKAGE=libzebkit${ZEBKIT_SOVERSION} -DVERSION=${PROJECT_VERSION}
      -P ${CMAKE_CURRENT_LIST_DIR}/abibaseline.cmake
    DEPENDS zebkitshared VERBATIM)
endif()
# The ABI and the symbols stand for the library as it is released, optimised and not
# instrumented: a Debug or sanitized build exports template instances an optimised one inlines,
# so it is held against them only where it is built as released.
set(zebkit_abi_build FALSE)
if(NOT ZEBKIT_SANITIZE AND NOT ZEBKIT_TSAN AND CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
  set(zebkit_abi_build TRUE)
endif()
if(ZEBKIT_TESTS AND DPKG_GENSYMBOLS AND zebkit_abi_build)
  add_test(NAME Abi.SymbolsFileListsEveryExport
    COMMAND ${DPKG_GENSYMBOLS} -c4 -plibzebkit${ZEBKIT_SOVERSION} -v${PROJECT_VERSION}
      -e$<TARGET_FILE:zebkitshared> -I${zebkit_symbols} -O${PROJECT_BINARY_DIR}/symbols.check)
endif()
if(ZEBKIT_TESTS AND zebkit_abi_build)
  if(ABIDIFF)
    add_test(NAME Abi.SharedLibraryKeepsItsAbiOrSaysSo
      COMMAND ${CMAKE_COMMAND} -DABIDIFF=${ABIDIFF} -DLIBRARY=$<TARGET_FILE:zebkitshared>
        -DBASELINES=${PROJECT_SOURCE_DIR}/abi "-DHEADERS=${zebkit_abi_headers}"
        -DSONAME=libzebkit.so.${ZEBKIT_SOVERSION} -DVERSION=${PROJECT_VERSION}
        -P ${CMAKE_CURRENT_LIST_DIR}/abitest.cmake)
  else()
    add_test(NAME Abi.SharedLibraryKeepsItsAbiOrSaysSo
      COMMAND ${CMAKE_COMMAND} -E echo "no abidiff: tools/setup --test installs abigail-tools")
    set_tests_properties(Abi.SharedLibraryKeepsItsAbiOrSaysSo PROPERTIES WILL_FAIL ON)
  endif()
endif()
