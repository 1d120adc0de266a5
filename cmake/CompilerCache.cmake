# Compiles go through ccache where it is installed, so that a tree built
# again (the test run repeated, CI with its cache kept) compiles only what
# changed. A launcher given when configuring wins. ccache caches a unit that
# reads a precompiled header only with this sloppiness, and a fresh machine
# has no ccache configuration that would give it.
option(TARNWICK_CCACHE "Compile through ccache when it is installed" ON)
find_program(TARNWICK_CCACHE_PROGRAM ccache)
if(TARNWICK_CCACHE AND TARNWICK_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(TARNWICK_COMPILER_LAUNCHER
    ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${TARNWICK_CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${TARNWICK_COMPILER_LAUNCHER})
  if(NOT CMAKE_C_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER ${TARNWICK_COMPILER_LAUNCHER})
  endif()
endif()
