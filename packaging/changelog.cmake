# The newest entry of debian/changelog, as packaging/changelog-newest
# reads it: its version and its date in seconds since the epoch.
#   include(changelog.cmake); marvolen_changelog(FILE version epoch)
function(marvolen_changelog file version_var epoch_var)
  execute_process(COMMAND sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/changelog-newest ${file}
    OUTPUT_VARIABLE fields ERROR_VARIABLE err RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT fields MATCHES "^([^ ]+) ([0-9]+)$")
    message(FATAL_ERROR "${err}")
  endif()
  set(${version_var} ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${epoch_var} ${CMAKE_MATCH_2} PARENT_SCOPE)
endfunction()
