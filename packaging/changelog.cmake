# The newest entry of debian/changelog, read without dpkg-dev: its version,
# MARVOLEN_CHANGELOG_VERSION, and its date in UTC, MARVOLEN_DATE, as dpkg
# takes it for SOURCE_DATE_EPOCH.
set(changelog ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog)
file(STRINGS ${changelog} lines REGEX "^(marvolen \\(| -- )" LIMIT_COUNT 2)
list(APPEND lines "" "")
list(GET lines 1 signature)
list(GET lines 0 head)
if(NOT head MATCHES "^marvolen \\(([^)]+)\\) " OR NOT signature MATCHES "^ -- [^<]*<[^>]*>  (.+)$")
  message(FATAL_ERROR "${changelog}: no \"marvolen (VERSION) ...\" line, and a \" -- NAME <MAIL>  DATE\" line after it")
endif()
execute_process(COMMAND date -u -d "${CMAKE_MATCH_1}" +%F OUTPUT_VARIABLE MARVOLEN_DATE RESULT_VARIABLE status
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${changelog}: cannot read the date \"${CMAKE_MATCH_1}\" of its newest entry")
endif()
string(REGEX REPLACE "^marvolen \\(([^)]+)\\) .*" "\\1" MARVOLEN_CHANGELOG_VERSION "${head}")
