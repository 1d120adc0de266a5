# The front end is part of the build: its packages are installed from the
# committed lock file (again only when the lock file changed), then its
# production build writes the files that the embedder packs into the program.
# Sets TARNWICK_UI_DIR (the build output) and TARNWICK_UI_STAMP (a file that
# exists once the output is complete).

find_program(TARNWICK_NPM npm)
if(NOT TARNWICK_NPM)
  message(FATAL_ERROR "The front end needs Node.js 20 and npm to build; install them (scripts/setup.sh does).")
endif()

set(TARNWICK_UI_SOURCE ${PROJECT_SOURCE_DIR}/ui)
set(TARNWICK_UI_DIR ${CMAKE_CURRENT_BINARY_DIR}/ui)
set(TARNWICK_UI_STAMP ${CMAKE_CURRENT_BINARY_DIR}/ui.stamp)
set(TARNWICK_UI_PACKAGES ${TARNWICK_UI_SOURCE}/node_modules/.package-lock.json)

file(GLOB_RECURSE TARNWICK_UI_INPUTS CONFIGURE_DEPENDS
  ${TARNWICK_UI_SOURCE}/config/* ${TARNWICK_UI_SOURCE}/pages/* ${TARNWICK_UI_SOURCE}/stores/*
  ${TARNWICK_UI_SOURCE}/views/* ${TARNWICK_UI_SOURCE}/styles/* ${TARNWICK_UI_SOURCE}/static/*
  ${TARNWICK_UI_SOURCE}/scripts/*)

add_custom_command(
  OUTPUT ${TARNWICK_UI_PACKAGES}
  COMMAND ${TARNWICK_NPM} ci --no-audit --no-fund --loglevel=error
  DEPENDS ${TARNWICK_UI_SOURCE}/package-lock.json ${TARNWICK_UI_SOURCE}/package.json
  WORKING_DIRECTORY ${TARNWICK_UI_SOURCE}
  COMMENT "Installing the front end's packages (npm ci)")

add_custom_command(
  OUTPUT ${TARNWICK_UI_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TARNWICK_UI_DIR}
  COMMAND ${CMAKE_COMMAND} -E env TARNWICK_UI_OUT=${TARNWICK_UI_DIR} ${TARNWICK_NPM} run --silent build
  COMMAND ${CMAKE_COMMAND} -E touch ${TARNWICK_UI_STAMP}
  DEPENDS ${TARNWICK_UI_PACKAGES} ${TARNWICK_UI_INPUTS}
          ${TARNWICK_UI_SOURCE}/svelte.config.js ${TARNWICK_UI_SOURCE}/vite.config.ts
  WORKING_DIRECTORY ${TARNWICK_UI_SOURCE}
  COMMENT "Building the front end"
  VERBATIM)
