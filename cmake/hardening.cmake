# SPDX-License-Identifier: MIT
# The hardening a distribution builds its packages with, for every target of the build.
option(ZEBKIT_HARDEN "Build with stack protection, fortified C library calls, PIE and full RELRO" ON)
if(NOT ZEBKIT_HARDEN)
  return()
endif()

# Position-independent executables, with every object compiled as PIE code, as distributions
# build their static libraries too. -fPIC instead would keep the compiler from inlining calls to
# functions that a shared library might replace: a bus survey took 1.8 times as long.
add_compile_options(-fPIE)
add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>)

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
