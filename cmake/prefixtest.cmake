# SPDX-License-Identifier: MIT
# Installs the build in a scratch prefix: every program is there with its man page, which man
# reads without a complaint, zebsim with its bash completion, and zebsim tells the project's
# version. -DBUILD, -DPROGRAMS, -DVERSION, -DBINDIR, -DMANDIR, -DDATADIR.
include(${CMAKE_CURRENT_LIST_DIR}/installtesting.cmake)
installscratch(prefix)
set(prefix ${scratch}/prefix)

file(GLOB installed RELATIVE ${prefix}/${BINDIR} ${prefix}/${BINDIR}/*)
foreach(program ${PROGRAMS})
  if(NOT program IN_LIST installed)
    message(FATAL_ERROR "${program} is not installed in ${prefix}/${BINDIR}")
  endif()
endforeach()
find_program(MAN man)
foreach(program ${installed})
  set(page ${prefix}/${MANDIR}/man1/${program}.1.gz)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "${program} is installed without its man page ${page}")
  endif()
  if(MAN)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 ${MAN} --warnings -l ${page}
      OUTPUT_QUIET ERROR_VARIABLE complaints RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR complaints)
      message(FATAL_ERROR "man finds fault with ${page} (${status}):\n${complaints}")
    endif()
  endif()
endforeach()

if(NOT EXISTS ${prefix}/${DATADIR}/bash-completion/completions/zebsim)
  message(FATAL_ERROR "no bash completion for zebsim in ${prefix}/${DATADIR}/bash-completion/completions")
endif()
run(${prefix}/${BINDIR}/zebsim --version)
if(NOT output STREQUAL "zebsim ${VERSION}\n")
  message(FATAL_ERROR "zebsim --version printed '${output}', the project is ${VERSION}")
endif()
file(REMOVE_RECURSE ${scratch})
