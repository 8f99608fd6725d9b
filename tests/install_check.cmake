# Installs the build into a fresh prefix, stripped, and checks what lands there.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --strip
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

foreach(path IN ITEMS bin/marvolen share/man/man1/marvolen.1.gz share/doc/marvolen/changelog.gz
                      share/doc/marvolen/copyright)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "${path} is not installed")
  endif()
endforeach()

execute_process(COMMAND "${PREFIX}/bin/marvolen" extra args
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "Marvolen - Start\n" OR NOT err STREQUAL "")
  message(FATAL_ERROR "installed marvolen: status ${status}, output [${out}], errors [${err}]")
endif()

execute_process(COMMAND gzip -dc "${PREFIX}/share/man/man1/marvolen.1.gz" OUTPUT_VARIABLE page
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the man page does not decompress: ${status}")
endif()
if(NOT page MATCHES "^\\.TH MARVOLEN 1 [0-9-]+ \"marvolen ${VERSION}\"")
  message(FATAL_ERROR "the man page's header does not name version ${VERSION}")
endif()
foreach(section IN ITEMS NAME SYNOPSIS DESCRIPTION "EXIT STATUS")
  if(NOT page MATCHES "\n\\.SH \"?${section}\"?\n")
    message(FATAL_ERROR "the man page has no ${section} section")
  endif()
endforeach()
