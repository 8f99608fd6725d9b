# Which program the tests labelled "program" run, said once, before them:
# the one MARVOLEN_TEST_PROGRAM names, else the build's own. Fails if that
# is no program one can run.
#   cmake -DBUILD_PROGRAM=<file holding the build's program path> -P program_check.cmake
if(NOT "$ENV{MARVOLEN_TEST_PROGRAM}" STREQUAL "")
  set(program "$ENV{MARVOLEN_TEST_PROGRAM}")
  set(chosen "named by MARVOLEN_TEST_PROGRAM")
  # The tests exec it as given, from folders of their own.
  if(NOT IS_ABSOLUTE "${program}")
    message(FATAL_ERROR "MARVOLEN_TEST_PROGRAM=${program} is not an absolute path")
  endif()
else()
  file(READ "${BUILD_PROGRAM}" program)
  set(chosen "this build's own")
endif()
if(NOT EXISTS "${program}" OR IS_DIRECTORY "${program}")
  message(FATAL_ERROR "${program} (${chosen}) is no program: there is no such file")
endif()
execute_process(COMMAND "${program}" RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status MATCHES "^[0-9]+$")
  message(FATAL_ERROR "${program} (${chosen}) cannot be run: ${status}")
endif()
message("The tests run ${program} (${chosen})")
