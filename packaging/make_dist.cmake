# Makes the release tarball from a git clone's tracked files, all under one
# folder marvolen-<version>/, in name order, owned by 0:0, every time the
# changelog's date, and gzip without name or time: the same bytes from any
# folder, umask or time zone. Run by the "dist" target:
#   cmake -DSOURCE_DIR= -DVERSION= -DOUT_DIR= -P make_dist.cmake
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)
marvolen_changelog(${SOURCE_DIR}/packaging/changelog version epoch)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
endif()

execute_process(COMMAND git -C ${SOURCE_DIR} ls-files
  OUTPUT_VARIABLE files RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR files STREQUAL "")
  message(FATAL_ERROR "the tarball is made from a git clone's tracked files: ${err}")
endif()
string(REGEX REPLACE "\n$" "" files "${files}")
string(REPLACE "\n" ";" files "${files}")
list(SORT files)
list(JOIN files "\n" listed)
set(list_file ${OUT_DIR}/marvolen-${VERSION}.files)
file(WRITE ${list_file} "${listed}\n")

set(tarball ${OUT_DIR}/marvolen-${VERSION}.tar.gz)
execute_process(
  COMMAND tar --create --format=gnu --no-recursion --files-from=${list_file}
    --owner=0 --group=0 --numeric-owner --mtime=@${epoch} --mode=u+rw,go=u-w
    --transform=s,^,marvolen-${VERSION}/, --file=-
  COMMAND gzip -9n
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_FILE ${tarball}.part RESULTS_VARIABLE statuses)
file(REMOVE ${list_file})
if(NOT statuses STREQUAL "0;0")
  file(REMOVE ${tarball}.part)
  message(FATAL_ERROR "tar | gzip failed: ${statuses}")
endif()
file(RENAME ${tarball}.part ${tarball})
message(STATUS "wrote ${tarball}")
