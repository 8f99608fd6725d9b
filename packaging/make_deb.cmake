# Makes the Debian package from a build, with dpkg-deb alone, so that it
# needs no dpkg-dev and no git. Run by the "deb" target:
#   cmake -DBUILD_DIR= -DVERSION= -DSTATIC= -DMAP= -DMAINTAINER= -DEPOCH= -DOUT_DIR= -P make_deb.cmake
#
# The same bytes from every build, whatever the filesystem, umask or user:
# dpkg-deb --root-owner-group sets owners, the ar members' modes and times,
# every file time is SOURCE_DATE_EPOCH (the changelog's date unless set), and
# Installed-Size counts file sizes, as dpkg-gencontrol does, not disk blocks.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}: ${status}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(EPOCH $ENV{SOURCE_DATE_EPOCH})
endif()
# Laid out as dpkg-shlibdeps expects a package's files: debian/PACKAGE.
set(work ${BUILD_DIR}/deb)
set(root ${work}/debian/marvolen)
file(REMOVE_RECURSE ${work})

set(ENV{DESTDIR} ${root})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr --strip)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr --component debian)
# Debian compresses pages and changelogs as gzip -9n does: no name or time
# in the header.
run(gzip -9n ${root}/usr/share/man/man1/marvolen.1 ${root}/usr/share/doc/marvolen/changelog)
run(chmod -R u=rwX,go=rX ${root})

# Each static library the link took in belongs to a Debian source package at
# one version, which the package names (Debian Policy 7.8).
set(built_using)
if(STATIC)
  file(STRINGS ${MAP} loads REGEX "^LOAD /")
  set(libraries)
  foreach(line IN LISTS loads)
    string(REGEX REPLACE "^LOAD " "" path "${line}")
    if(path MATCHES "\\.a$")
      file(REAL_PATH "${path}" path)
      list(APPEND libraries ${path})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES libraries)
  if(NOT libraries)
    message(FATAL_ERROR "${MAP} names no static library; is it GNU ld's map of a static link?")
  endif()
  set(sources)
  foreach(library IN LISTS libraries)
    run(dpkg-query --search ${library})
    string(REGEX REPLACE ":.*" "" package "${out}")
    run(dpkg-query --show "--showformat=\${source:Package} (= \${source:Version})" ${package})
    list(APPEND sources "${out}")
  endforeach()
  list(REMOVE_DUPLICATES sources)
  list(SORT sources)
  list(JOIN sources ", " built_using)
endif()

# Shared libraries, in a build that links them, become Depends; the static
# program depends on nothing.
set(depends)
if(NOT STATIC)
  find_program(SHLIBDEPS dpkg-shlibdeps)
  if(NOT SHLIBDEPS)
    message(FATAL_ERROR "a MARVOLEN_STATIC=OFF package needs dpkg-shlibdeps: apt-get install dpkg-dev")
  endif()
  file(MAKE_DIRECTORY ${root}/DEBIAN)  # how it finds the package's root
  file(WRITE ${work}/debian/control "Source: marvolen\n\nPackage: marvolen\nArchitecture: any\n")
  execute_process(COMMAND ${SHLIBDEPS} -O -edebian/marvolen/usr/bin/marvolen
    WORKING_DIRECTORY ${work} OUTPUT_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT out MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps failed: ${status}")
  endif()
  set(depends ${CMAKE_MATCH_1})
endif()

# Installed-Size: each file or link its size in KiB rounded up, each directory 1.
file(GLOB_RECURSE entries LIST_DIRECTORIES true ${root}/*)
list(FILTER entries EXCLUDE REGEX "^${root}/DEBIAN(/|$)")
set(kib 1)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${entry} AND NOT IS_SYMLINK ${entry})
    math(EXPR kib "${kib} + 1")
  else()
    file(SIZE ${entry} size)
    math(EXPR kib "${kib} + (${size} + 1023) / 1024")
  endif()
endforeach()

run(dpkg --print-architecture)
set(arch ${out})
set(control "Package: marvolen
Version: ${VERSION}
Architecture: ${arch}
Maintainer: ${MAINTAINER}
Installed-Size: ${kib}
")
if(depends)
  string(APPEND control "Depends: ${depends}\n")
endif()
if(built_using)
  string(APPEND control "Built-Using: ${built_using}\n")
endif()
string(APPEND control "Section: utils
Priority: optional
Description: write the Marvolen start-up banner
 marvolen writes its start-up banner, the line Marvolen - Start, to standard
 output and exits with status 0, whatever its arguments, input or locale. It
 takes no options, reads no input and never writes to standard error.
 .
 It also carries six built-in directed-graph edge tables, program-wide
 modifiable data that nothing in it reads.
")
file(MAKE_DIRECTORY ${root}/DEBIAN)
file(WRITE ${root}/DEBIAN/control "${control}")
run(chmod -R u=rwX,go=rX ${root}/DEBIAN)
run(find ${root} -exec touch --no-dereference --date=@${EPOCH} {} +)

set(deb ${OUT_DIR}/marvolen_${VERSION}_${arch}.deb)
set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
run(dpkg-deb --root-owner-group -Zxz --build ${root} ${deb})
message(STATUS "wrote ${deb}")
