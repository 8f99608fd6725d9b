# The newest entry of debian/changelog, read without dpkg-dev: its version,
# MARVOLEN_CHANGELOG_VERSION, and its date in UTC, MARVOLEN_DATE, as dpkg
# takes it for SOURCE_DATE_EPOCH.
set(changelog ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog)
file(READ ${changelog} text)
string(REGEX MATCH "\n -- [^<\n]*<[^>\n]*>  ([^\n]+)" signature "${text}")
set(date "${CMAKE_MATCH_1}")
if(NOT text MATCHES "^marvolen \\(([^)\n]+)\\) " OR NOT date)
  message(FATAL_ERROR "${changelog}: no \"marvolen (VERSION) ...\" first line, or no \" -- NAME <MAIL>  DATE\" line")
endif()
set(MARVOLEN_CHANGELOG_VERSION ${CMAKE_MATCH_1})
execute_process(COMMAND date -u -d "${date}" +%F OUTPUT_VARIABLE MARVOLEN_DATE RESULT_VARIABLE status
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${changelog}: cannot read the date \"${date}\" of its newest entry")
endif()
