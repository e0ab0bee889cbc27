# SPDX-License-Identifier: MIT
# Builds the three Debian packages and checks what each holds. Where lintian is installed it
# must find no error or warning, nor any of the hardening or stripping faults that it reports
# only as information. -DBUILD, -DCPACK, -DPROGRAMS, -DDAEMONS, -DDEBVERSION, -DLIBDIR, -DINCLUDEDIR,
# -DLIBRARY (the library's package), -DSONAME, -DVERSIONSUFFIX (after the soname),
# -DREFERENCE (whether the HTML reference is built).
include(${CMAKE_CURRENT_LIST_DIR}/installtesting.cmake)
string(RANDOM LENGTH 8 tag)
set(scratch ${BUILD}/packages-${tag})
file(REMOVE_RECURSE ${scratch})

# Whatever is installed outside the components would be left out of every package.
run(${CMAKE_COMMAND} --install ${BUILD} --component Unspecified --prefix ${scratch}/unspecified)
file(GLOB_RECURSE strays ${scratch}/unspecified/*)
if(strays)
  message(FATAL_ERROR "installed, but in neither package:\n${strays}")
endif()

run(${CPACK} --config ${BUILD}/CPackConfig.cmake -B ${scratch})
run(dpkg --print-architecture)
string(STRIP "${output}" architecture)

# Each package: what it must hold, and the folders it must keep out of.
set(zebkit_holds usr/share/doc/zebkit/copyright usr/share/doc/zebkit/changelog.Debian.gz
  usr/share/bash-completion/completions/zebsim)
foreach(program ${PROGRAMS})
  list(APPEND zebkit_holds usr/bin/${program} usr/share/man/man1/${program}.1.gz)
endforeach()
foreach(daemon ${DAEMONS})
  list(APPEND zebkit_holds usr/sbin/${daemon} usr/share/man/man8/${daemon}.8.gz
    usr/lib/systemd/system/${daemon}.service usr/lib/systemd/system/${daemon}.socket)
endforeach()
if("zeb-web" IN_LIST PROGRAMS)
  list(APPEND zebkit_holds usr/share/zebkit/web/index.html usr/share/zebkit/web/app.js
    usr/lib/systemd/system/zeb-web.service)
endif()
# The systemd units are in usr/lib, the libraries are not.
set(zebkit_keepsout usr/include usr/${LIBDIR})
set(zebkit-dev_holds usr/share/doc/zebkit-dev/copyright usr/share/doc/zebkit-dev/changelog.Debian.gz
  usr/${INCLUDEDIR}/zebkit/buslink.h usr/${INCLUDEDIR}/zebkit/openbus.h usr/${INCLUDEDIR}/zebkit/zebkit.h
  usr/${INCLUDEDIR}/zebkit/version.h usr/${INCLUDEDIR}/zebkit/buslink/port.h usr/${LIBDIR}/libzebkit.so
  usr/${LIBDIR}/pkgconfig/zebkit.pc usr/${LIBDIR}/cmake/zebkit/zebkitConfig.cmake
  usr/share/doc/zebkit-dev/examples/listbus/CMakeLists.txt usr/share/doc/zebkit-dev/examples/readbus/readbus.cpp)
# The shared library alone, as its soname names the package.
set(library_holds usr/share/doc/${LIBRARY}/copyright usr/share/doc/${LIBRARY}/changelog.Debian.gz
  usr/${LIBDIR}/${SONAME} usr/${LIBDIR}/${SONAME}.${VERSIONSUFFIX})
set(library_keepsout usr/bin usr/include usr/share/man)
if(REFERENCE)
  list(APPEND zebkit-dev_holds usr/share/doc/zebkit-dev/html/index.html)
endif()
set(zebkit-dev_keepsout usr/bin usr/share/man)
# Nothing of the library's own in the development package but its link.
string(REPLACE "." "\\." soname_pattern "${SONAME}")

set(debs "")
foreach(package zebkit ${LIBRARY} zebkit-dev)
  set(deb ${scratch}/${package}_${DEBVERSION}_${architecture}.deb)
  set(key ${package})
  if("${package}" STREQUAL "${LIBRARY}")
    set(key library)
  endif()
  if(NOT EXISTS ${deb})
    file(GLOB made ${scratch}/*.deb)
    message(FATAL_ERROR "no ${deb}; made: ${made}")
  endif()
  list(APPEND debs ${deb})
  run(dpkg-deb --contents ${deb})
  string(REGEX REPLACE "[^\n]* \\./" "" contents "${output}")
  string(REGEX REPLACE " -> [^\n]*" "" contents "${contents}")  # a link's target
  string(REPLACE "\n" ";" contents "${contents}")
  foreach(path ${${key}_holds})
    if(NOT path IN_LIST contents)
      message(FATAL_ERROR "${package} lacks ${path}; it holds:\n${output}")
    endif()
  endforeach()
  # Headers only in the project's own include folder: a folder named sim/ in usr/include
  # would claim a name that any other package may want.
  foreach(path ${contents})
    if(path MATCHES "^usr/include/." AND NOT path MATCHES "^usr/${INCLUDEDIR}/zebkit/")
      message(FATAL_ERROR "${package} holds ${path}, outside usr/${INCLUDEDIR}/zebkit/")
    endif()
    if(package STREQUAL "zebkit-dev" AND path MATCHES "${soname_pattern}")
      message(FATAL_ERROR "zebkit-dev holds ${path}, which is the library package's")
    endif()
  endforeach()
  foreach(folder ${${key}_keepsout})
    if(output MATCHES " \\./${folder}/")
      message(FATAL_ERROR "${package} holds ${folder}/; it holds:\n${output}")
    endif()
  endforeach()
endforeach()

find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message(STATUS "lintian is not installed: the packages' contents are checked, not their form")
else()
  execute_process(COMMAND ${LINTIAN} --fail-on error,warning --display-info --pedantic --tag-display-limit 0 ${debs}
    RESULT_VARIABLE status OUTPUT_VARIABLE findings ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lintian (${status}):\n${findings}\n${err}")
  endif()
  if(findings MATCHES "[^\n]*(hardening-no-|unstripped-|has-unneeded-section|debug-)[^\n]*")
    message(FATAL_ERROR "lintian: ${CMAKE_MATCH_0}\n${findings}")
  endif()
  message(STATUS "lintian:\n${findings}")
endif()
file(REMOVE_RECURSE ${scratch})
