# The front end is part of the build: its packages are installed from the
# committed lock file, then its production build writes the files that the
# embedder packs into the program. Every build tree of a checkout shares one
# build of it (BuildFrontEnd.cmake), so the sanitizer, development and
# release trees of one run build it once.
# Sets TARNWICK_UI_DIR (this tree's copy of the output) and TARNWICK_UI_STAMP
# (a file that exists once the copy is complete).

find_program(TARNWICK_NPM npm)
if(NOT TARNWICK_NPM)
  message(FATAL_ERROR "The front end needs Node.js 20 and npm to build; install them (scripts/setup.sh does).")
endif()

set(TARNWICK_UI_SOURCE ${PROJECT_SOURCE_DIR}/ui)
set(TARNWICK_UI_DIR ${CMAKE_CURRENT_BINARY_DIR}/ui)
set(TARNWICK_UI_STAMP ${CMAKE_CURRENT_BINARY_DIR}/ui.stamp)

file(GLOB_RECURSE TARNWICK_UI_INPUTS CONFIGURE_DEPENDS
  ${TARNWICK_UI_SOURCE}/config/* ${TARNWICK_UI_SOURCE}/pages/* ${TARNWICK_UI_SOURCE}/stores/*
  ${TARNWICK_UI_SOURCE}/views/* ${TARNWICK_UI_SOURCE}/styles/* ${TARNWICK_UI_SOURCE}/static/*
  ${TARNWICK_UI_SOURCE}/scripts/*)
list(APPEND TARNWICK_UI_INPUTS
  ${TARNWICK_UI_SOURCE}/package.json ${TARNWICK_UI_SOURCE}/package-lock.json
  ${TARNWICK_UI_SOURCE}/svelte.config.js ${TARNWICK_UI_SOURCE}/vite.config.ts
  ${TARNWICK_UI_SOURCE}/tsconfig.json)
list(SORT TARNWICK_UI_INPUTS)
set(TARNWICK_UI_INPUT_LIST ${CMAKE_CURRENT_BINARY_DIR}/ui-inputs.txt)
list(JOIN TARNWICK_UI_INPUTS "\n" TARNWICK_UI_INPUT_LINES)
file(CONFIGURE OUTPUT ${TARNWICK_UI_INPUT_LIST} CONTENT "${TARNWICK_UI_INPUT_LINES}\n")

add_custom_command(
  OUTPUT ${TARNWICK_UI_STAMP}
  COMMAND ${CMAKE_COMMAND} -DUI_SOURCE=${TARNWICK_UI_SOURCE} -DNPM=${TARNWICK_NPM}
          -DINPUT_LIST=${TARNWICK_UI_INPUT_LIST} -DOUTPUT=${TARNWICK_UI_DIR} -DSTAMP=${TARNWICK_UI_STAMP}
          -P ${PROJECT_SOURCE_DIR}/cmake/BuildFrontEnd.cmake
  DEPENDS ${TARNWICK_UI_INPUTS} ${PROJECT_SOURCE_DIR}/cmake/BuildFrontEnd.cmake
  COMMENT "Building the front end, or copying the build another tree made"
  VERBATIM)
