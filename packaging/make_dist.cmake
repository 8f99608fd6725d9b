# Makes the release tarball from the commit checked out, with git archive:
# its files under one folder marvolen-<version>/, every time the commit's,
# and gzip without name or time. Uncommitted edits never enter it, and the
# same commit gives the same bytes from any clone, umask or time zone. Run
# by the "dist" target:
#   cmake -DSOURCE_DIR= -DVERSION= -DOUT_DIR= -P make_dist.cmake
set(tarball ${OUT_DIR}/marvolen-${VERSION}.tar.gz)
# gzip rather than git's own compressor, which differs between git versions.
execute_process(
  COMMAND git -C ${SOURCE_DIR} archive --format=tar --prefix=marvolen-${VERSION}/ HEAD
  COMMAND gzip -9n
  OUTPUT_FILE ${tarball}.part RESULTS_VARIABLE statuses ERROR_VARIABLE err)
if(NOT statuses STREQUAL "0;0")
  file(REMOVE ${tarball}.part)
  message(FATAL_ERROR "the tarball is made from a git clone's last commit: git archive | gzip: ${statuses}\n${err}")
endif()
file(RENAME ${tarball}.part ${tarball})
message(STATUS "wrote ${tarball}")
