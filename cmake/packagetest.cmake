# SPDX-License-Identifier: MIT
# Builds the two Debian packages and checks what each holds. Where lintian is installed it
# must find no error or warning, nor any of the hardening or stripping faults that it reports
# only as information. -DBUILD, -DCPACK, -DPROGRAMS, -DDAEMONS, -DDEBVERSION, -DLIBDIR, -DINCLUDEDIR,
# -DREFERENCE (whether the HTML reference is built).
include(${CMAKE_CURRENT_LIST_DIR}/installtesting.cmake)
string(RANDOM LENGTH 8 tag)
set(scratch ${BUILD}/packages-${tag})
file(REMOVE_RECURSE ${scratch})

# Whatever is installed outside the two components would be left out of both packages.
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
  usr/${INCLUDEDIR}/buslink/buslink.h usr/${INCLUDEDIR}/table/openbus.h usr/${INCLUDEDIR}/zebkit/zebkit.h
  usr/${LIBDIR}/libbuslink.a usr/${LIBDIR}/pkgconfig/buslink.pc usr/${LIBDIR}/cmake/buslink/buslinkConfig.cmake
  usr/${INCLUDEDIR}/zebkit/version.h usr/${LIBDIR}/pkgconfig/zebkit.pc usr/${LIBDIR}/cmake/zebkit/zebkitConfig.cmake
  usr/share/doc/zebkit-dev/examples/listbus/CMakeLists.txt usr/share/doc/zebkit-dev/examples/readbus/readbus.cpp)
if(REFERENCE)
  list(APPEND zebkit-dev_holds usr/share/doc/zebkit-dev/html/index.html)
endif()
set(zebkit-dev_keepsout usr/bin usr/share/man)

set(debs "")
foreach(package zebkit zebkit-dev)
  set(deb ${scratch}/${package}_${DEBVERSION}_${architecture}.deb)
  if(NOT EXISTS ${deb})
    file(GLOB made ${scratch}/*.deb)
    message(FATAL_ERROR "no ${deb}; made: ${made}")
  endif()
  list(APPEND debs ${deb})
  run(dpkg-deb --contents ${deb})
  string(REGEX REPLACE "[^\n]* \\./" "" contents "${output}")
  string(REPLACE "\n" ";" contents "${contents}")
  foreach(path ${${package}_holds})
    if(NOT path IN_LIST contents)
      message(FATAL_ERROR "${package} lacks ${path}; it holds:\n${output}")
    endif()
  endforeach()
  # Headers only in the project's own include folder: a folder named sim/ in usr/include
  # would claim a name that any other package may want.
  foreach(path ${contents})
    if(path MATCHES "^usr/include/." AND NOT path MATCHES "^usr/${INCLUDEDIR}/")
      message(FATAL_ERROR "${package} holds ${path}, outside usr/${INCLUDEDIR}/")
    endif()
  endforeach()
  foreach(folder ${${package}_keepsout})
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
