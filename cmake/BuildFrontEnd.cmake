# The front end's build, once for every build tree of this checkout (run as
# `cmake -P` by the step FrontEnd.cmake adds). The production build goes to
# ui/build and is remembered by a hash of its inputs; a tree whose inputs
# were built already, by itself or by another tree, only copies the output.
# The packages are installed again only when the lock file changed. A lock
# keeps two trees that build at once from writing the same files.
#
#   -DUI_SOURCE=ui dir -DNPM=npm -DINPUT_LIST=file listing the inputs
#   -DOUTPUT=this tree's copy -DSTAMP=file touched once the copy is complete
cmake_minimum_required(VERSION 3.25)

file(LOCK "${UI_SOURCE}/.tarnwick-build.lock" GUARD PROCESS TIMEOUT 1800 RESULT_VARIABLE locked)
if(NOT locked EQUAL 0)
  message(FATAL_ERROR "Another build of the front end holds ${UI_SOURCE}/.tarnwick-build.lock: ${locked}")
endif()

# The records live in node_modules, so that installing the packages afresh forgets the build too.
set(modules "${UI_SOURCE}/node_modules")
file(SHA256 "${UI_SOURCE}/package-lock.json" packages)
set(installed "")
if(EXISTS "${modules}/.tarnwick-packages")
  file(READ "${modules}/.tarnwick-packages" installed)
endif()
if(NOT installed STREQUAL packages)
  message(STATUS "Installing the front end's packages (npm ci)")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY "${UI_SOURCE}" COMMAND_ERROR_IS_FATAL ANY)
  file(WRITE "${modules}/.tarnwick-packages" "${packages}")
endif()

file(STRINGS "${INPUT_LIST}" inputs)
set(listing "packages ${packages}\n")
foreach(input IN LISTS inputs)
  file(SHA256 "${input}" hash)
  file(RELATIVE_PATH name "${UI_SOURCE}" "${input}")
  string(APPEND listing "${name} ${hash}\n")
endforeach()
string(SHA256 wanted "${listing}")

set(shared "${UI_SOURCE}/build")
set(record "${modules}/.tarnwick-build")
set(built "")
if(EXISTS "${record}" AND EXISTS "${shared}/index.html")
  file(READ "${record}" built)
endif()
if(built STREQUAL wanted)
  message(STATUS "The front end is built already: ${shared}")
else()
  message(STATUS "Building the front end into ${shared}")
  file(REMOVE "${record}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TARNWICK_UI_OUT=${shared}" "${NPM}" run --silent build
    WORKING_DIRECTORY "${UI_SOURCE}" COMMAND_ERROR_IS_FATAL ANY)
  file(WRITE "${record}" "${wanted}")
endif()

# The tree's own copy: the embedder reads it while another tree may build the shared one again.
file(REMOVE_RECURSE "${OUTPUT}")
file(COPY "${shared}/" DESTINATION "${OUTPUT}")
file(TOUCH "${STAMP}")
