# The default grok definitions: the pattern files of Debian's
# golang-github-vjeantet-grok-dev (Apache-2.0, see grok-patterns.LICENSE next
# to this file), read at build time, plus our own file for the default names
# they lack, embedded into tarnwick_core as a generated table. The build fails
# when any default name is undefined.
set(TARNWICK_GROK_PATTERN_DIR "/usr/share/gocode/src/github.com/vjeantet/grok/patterns"
    CACHE PATH "Pattern files of golang-github-vjeantet-grok-dev")
file(GLOB TARNWICK_GROK_PATTERN_FILES LIST_DIRECTORIES false CONFIGURE_DEPENDS
     "${TARNWICK_GROK_PATTERN_DIR}/*")
if(NOT TARNWICK_GROK_PATTERN_FILES)
  message(FATAL_ERROR "No grok pattern files in ${TARNWICK_GROK_PATTERN_DIR}: "
                      "install golang-github-vjeantet-grok-dev")
endif()
list(SORT TARNWICK_GROK_PATTERN_FILES)
set(TARNWICK_GROK_OWN_FILE "${PROJECT_SOURCE_DIR}/data/grok/tarnwick.grok")
set(TARNWICK_GROK_NAMES "${PROJECT_SOURCE_DIR}/data/grok/default_names.txt")
set(TARNWICK_GROK_OUT "${CMAKE_CURRENT_BINARY_DIR}/generated/grok_default_library.cpp")

add_executable(grok_library_gen "${PROJECT_SOURCE_DIR}/tools/grok_library_gen.cpp")
target_compile_features(grok_library_gen PRIVATE cxx_std_20)
add_custom_command(
  OUTPUT "${TARNWICK_GROK_OUT}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/generated"
  COMMAND grok_library_gen "${TARNWICK_GROK_OUT}" "${TARNWICK_GROK_NAMES}"
          ${TARNWICK_GROK_PATTERN_FILES} "${TARNWICK_GROK_OWN_FILE}"
  DEPENDS grok_library_gen ${TARNWICK_GROK_PATTERN_FILES} "${TARNWICK_GROK_OWN_FILE}"
          "${TARNWICK_GROK_NAMES}"
  COMMENT "Embedding the default grok definitions"
  VERBATIM)
target_sources(tarnwick_core PRIVATE "${TARNWICK_GROK_OUT}")
