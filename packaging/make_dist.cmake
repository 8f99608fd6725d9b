# Makes the release tarball from the commit checked out, with git archive:
# its files under one folder marvolen-<version>/, every time the commit's,
# and gzip without name or time. Uncommitted edits never enter it, and the
# same commit gives the same bytes from any clone, umask or time zone. It
# holds packaging/tarball-version, packaging/version's line for the commit,
# so that a build of it without git has the commit's version. Run by the
# "dist" target:
#   cmake -DSOURCE_DIR= -DOUT_DIR= -P make_dist.cmake
set(ENV{LC_ALL} C)
execute_process(COMMAND sh ${SOURCE_DIR}/packaging/version --commit
  OUTPUT_VARIABLE line RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT line MATCHES "^([^ ]+) [0-9]+$")
  message(FATAL_ERROR "packaging/version failed: ${status}")
endif()
set(version ${CMAKE_MATCH_1})
set(tarball ${OUT_DIR}/marvolen-${version}.tar.gz)
file(MAKE_DIRECTORY ${OUT_DIR}/dist-files)
file(WRITE ${OUT_DIR}/dist-files/tarball-version "${line}\n")
# gzip rather than git's own compressor, which differs between git versions.
# The last --prefix is the tracked files'; each --add-file takes the one
# before it.
execute_process(
  COMMAND git -C ${SOURCE_DIR} archive --format=tar
    --prefix=marvolen-${version}/packaging/ --add-file=${OUT_DIR}/dist-files/tarball-version
    --prefix=marvolen-${version}/ HEAD
  COMMAND gzip -9n
  OUTPUT_FILE ${tarball}.part RESULTS_VARIABLE statuses ERROR_VARIABLE err)
if(NOT statuses STREQUAL "0;0")
  file(REMOVE ${tarball}.part)
  message(FATAL_ERROR "the tarball is made from a git clone's last commit: git archive | gzip: ${statuses}\n${err}")
endif()
file(RENAME ${tarball}.part ${tarball})
message(STATUS "wrote ${tarball}")
