# SPDX-License-Identifier: MIT
# Position-independent code, and the hardening a distribution builds its packages with, for
# every target of the build.

# Libraries as -fPIC, so a shared object (the Python module) can link them; programs as PIE,
# compiled -fPIE and linked -pie. Not optional: without it the Python module cannot be built.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported(OUTPUT_VARIABLE pie_output LANGUAGES CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(WARNING "the linker makes no position-independent executables:\n${pie_output}")
endif()
# -fPIC alone lets a shared library's caller replace any of its functions, so the compiler
# may not inline one into another; nothing here is meant to be replaced that way.
add_compile_options(-fno-semantic-interposition)

option(ZEBKIT_HARDEN "Build with stack protection, fortified C library calls and full RELRO" ON)
if(NOT ZEBKIT_HARDEN)
  return()
endif()

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# The fortified calls need the optimiser. The sanitizers check the same overflows their own way,
# and their interceptors do not expect the checked variants. A compiler that defines the macro
# itself would warn of a second definition, hence the -U first.
if(NOT ZEBKIT_SANITIZE)
  add_compile_options($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE>
                      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=3>)
endif()

# Relocations read-only after start-up, and every symbol bound then.
add_link_options(LINKER:-z,relro LINKER:-z,now)
