find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81 CONFIG REQUIRED COMPONENTS json system)
pkg_check_modules(ONIG REQUIRED IMPORTED_TARGET oniguruma)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)

if(TARNWICK_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TARNWICK_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Application core: logging, command line, font enumeration.
find_package(spdlog REQUIRED)
find_package(CLI11 REQUIRED)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
