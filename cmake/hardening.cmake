# SPDX-License-Identifier: MIT
# The hardening a distribution builds its packages with, for every target of the build.
option(ZEBKIT_HARDEN "Build with stack protection, fortified C library calls, PIE and full RELRO" ON)
if(NOT ZEBKIT_HARDEN)
  return()
endif()

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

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
