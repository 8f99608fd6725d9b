# Read by cpack before it packs: every time it writes into the package comes
# from SOURCE_DATE_EPOCH, which is the last commit's when nobody has set it.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_MARVOLEN_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "no SOURCE_DATE_EPOCH and no git commit to take it from; set it")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
