# Installs the build into a fresh prefix, stripped, and checks what lands there.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --strip
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

# The program and its page, and nothing a distribution adds. find, not
# file(GLOB): a glob would read a [ or * in the prefix's path as a pattern.
execute_process(COMMAND find . ! -type d -printf "%P\\n" WORKING_DIRECTORY "${PREFIX}"
  RESULT_VARIABLE status OUTPUT_VARIABLE installed)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "find in ${PREFIX} failed: ${status}")
endif()
string(STRIP "${installed}" installed)
string(REPLACE "\n" ";" installed "${installed}")
list(SORT installed)
if(NOT installed STREQUAL "bin/marvolen;share/man/man1/marvolen.1")
  message(FATAL_ERROR "installed [${installed}], not just bin/marvolen and share/man/man1/marvolen.1")
endif()

execute_process(COMMAND "${PREFIX}/bin/marvolen" extra args
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "Marvolen - Start\n" OR NOT err STREQUAL "")
  message(FATAL_ERROR "installed marvolen: status ${status}, output [${out}], errors [${err}]")
endif()

file(READ "${PREFIX}/share/man/man1/marvolen.1" page)
# The version as text: a snapshot's holds a + and dots.
string(REGEX REPLACE "\n.*" "" header "${page}")
string(FIND "${header}" " \"marvolen ${VERSION}\" " at)
if(NOT header MATCHES "^\\.TH MARVOLEN 1 [0-9-]+ \"" OR at EQUAL -1)
  message(FATAL_ERROR "the man page's header does not name version ${VERSION}")
endif()
foreach(section IN ITEMS NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO")
  if(NOT page MATCHES "\n\\.SH \"?${section}\"?\n")
    message(FATAL_ERROR "the man page has no ${section} section")
  endif()
endforeach()
