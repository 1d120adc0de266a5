find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81 CONFIG REQUIRED COMPONENTS json system)
find_package(spdlog REQUIRED)
find_package(CLI11 REQUIRED)
pkg_check_modules(ONIG REQUIRED IMPORTED_TARGET oniguruma)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
# Font enumeration for the monospace font list.
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
# Unicode case mapping for exported grok file names.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
# The HTTP client: model providers, the updater, the MCP test client.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# The asset table is decompressed on request by the core's asset resolver, and
# compressed and hashed at build time by the embedding tool.
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

if(TARNWICK_BUILD_SHELL)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(SOUP3 REQUIRED IMPORTED_TARGET libsoup-3.0)
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  # Reads and draws the icon files at build time.
  pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
endif()

if(TARNWICK_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # The updater's tests serve HTTPS on loopback with a certificate made at run time.
  find_package(OpenSSL REQUIRED)
endif()
if(TARNWICK_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
