# Makes the Debian packages from a build, with dpkg-deb alone, so that they
# need no dpkg-dev and no git: marvolen, and marvolen-dbgsym with its debug
# file, as Debian's dh_strip and dh_gencontrol make them. Run by the "deb"
# target:
#   cmake -DSOURCE_DIR= -DBUILD_DIR= -DRELEASE= -DSTATIC= -DMAP= -DMAINTAINER=
#         -DPLACEHOLDER_MAINTAINER= -DOUT_DIR= -DOBJCOPY= -DSTRIP= -DREADELF= -P make_deb.cmake
#
# The version and date are packaging/version's: a release's own, or a
# snapshot's, which the shipped changelog gains an entry for, as
# gbp dch --snapshot writes one. The same bytes from every build, whatever
# the filesystem, umask or user: dpkg-deb --root-owner-group sets owners, the
# ar members' modes and times, every file time is SOURCE_DATE_EPOCH (the
# newest changelog entry's date unless set), and Installed-Size counts file
# sizes, as dpkg-gencontrol does, not disk blocks.

# Every tool here is read in the C locale: readelf, dpkg-query and
# dpkg-shlibdeps translate what they print.
set(ENV{LC_ALL} C)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}: ${status}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(sh ${SOURCE_DIR}/packaging/version)
if(NOT out MATCHES "^([^ ]+) ([0-9]+)$")
  message(FATAL_ERROR "packaging/version printed [${out}]")
endif()
set(VERSION ${CMAKE_MATCH_1})
set(EPOCH ${CMAKE_MATCH_2})
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(EPOCH $ENV{SOURCE_DATE_EPOCH})
endif()
if(VERSION STREQUAL RELEASE AND PLACEHOLDER_MAINTAINER)
  message(FATAL_ERROR "${VERSION} is a release, and its packages' Maintainer is the placeholder "
    "\"${MAINTAINER}\": set MARVOLEN_MAINTAINER, or DEBFULLNAME and DEBEMAIL, to yours")
endif()
# Laid out as dpkg-shlibdeps expects a package's files: debian/PACKAGE.
set(work ${BUILD_DIR}/deb)
set(root ${work}/debian/marvolen)
file(REMOVE_RECURSE ${work})

set(ENV{DESTDIR} ${root})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr --component debian)
if(NOT VERSION STREQUAL RELEASE)
  set(changelog ${root}/usr/share/doc/marvolen/changelog)
  file(READ ${changelog} entries)
  run(date -u -R -d @${EPOCH})
  file(WRITE ${changelog} "marvolen (${VERSION}) UNRELEASED; urgency=medium

  * Snapshot of a commit after ${RELEASE}, not a release.

 -- ${MAINTAINER}  ${out}

${entries}")
endif()
# Debian compresses pages and changelogs as gzip -9n does: no name or time
# in the header.
run(gzip -9n ${root}/usr/share/man/man1/marvolen.1 ${root}/usr/share/doc/marvolen/changelog)

# As dh_strip does: the DWARF and the symbols go to a file named by the
# program's build id, which gdb finds under /usr/lib/debug; the program
# keeps its build-id note and loses .comment, which only names compilers.
set(program ${root}/usr/bin/marvolen)
run(${READELF} --notes ${program})
if(NOT out MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "${program} has no build id")
endif()
set(build_id ${CMAKE_MATCH_1}${CMAKE_MATCH_2})
set(debug_root ${work}/debian/marvolen-dbgsym)
set(debug_file ${debug_root}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
file(MAKE_DIRECTORY ${debug_root}/usr/lib/debug/.build-id/${CMAKE_MATCH_1} ${debug_root}/usr/share/doc)
run(${OBJCOPY} --only-keep-debug --compress-debug-sections ${program} ${debug_file})
run(${STRIP} --remove-section=.comment --remove-section=.note ${program})
file(CREATE_LINK marvolen ${debug_root}/usr/share/doc/marvolen-dbgsym SYMBOLIC)
run(chmod -R u=rwX,go=rX ${root} ${debug_root})
run(chmod a-x ${debug_file})

# Each file the static link took in from outside the build, the libraries
# and the start-up objects alike, belongs to a Debian source package at one
# version, which the package names (Debian Policy 7.8).
set(built_using)
set(static_built_using)
if(STATIC)
  file(STRINGS ${MAP} loads REGEX "^LOAD /")
  set(inputs)
  foreach(line IN LISTS loads)
    string(REGEX REPLACE "^LOAD " "" path "${line}")
    file(REAL_PATH "${path}" path)
    string(FIND "${path}/" "${BUILD_DIR}/" in_build)
    if(NOT in_build EQUAL 0)
      list(APPEND inputs ${path})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES inputs)
  if(NOT inputs MATCHES "\\.a;" OR NOT inputs MATCHES "crt1\\.o")
    message(FATAL_ERROR "${MAP} names no static library or no crt1.o; is it GNU ld's map of a static link?")
  endif()
  set(sources)
  foreach(input IN LISTS inputs)
    execute_process(COMMAND dpkg-query --search ${input} RESULT_VARIABLE status OUTPUT_VARIABLE out)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the link took in ${input}, which no Debian package holds")
    endif()
    string(REGEX REPLACE ":.*" "" package "${out}")
    run(dpkg-query --show "--showformat=\${source:Package} (= \${source:Version})" ${package})
    list(APPEND sources "${out}")
  endforeach()
  list(REMOVE_DUPLICATES sources)
  list(SORT sources)
  # Static-Built-Using names them all (deb-control(5)). Built-Using only
  # those whose licence needs their source kept (Policy 7.8): glibc's LGPL.
  # GCC's runtime libraries carry the Runtime Library Exception.
  list(JOIN sources ", " static_built_using)
  list(FILTER sources INCLUDE REGEX "^glibc ")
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

# Installed-Size as dpkg-gencontrol counts it when dh_gencontrol runs it:
# over the whole tree, the top folder and the still empty DEBIAN folder
# included, each file and link its size in KiB rounded up, anything else 1.
# Then DEBIAN/md5sums, of the regular files, as dh_md5sums writes it.
function(package_files root kib_var)
  file(MAKE_DIRECTORY ${root}/DEBIAN)
  # find, not file(GLOB): a glob would read a [ in the build's path as a pattern.
  run(find ${root} -printf "%P %y %s\\n")
  string(REPLACE "\n" ";" entries "${out}")
  list(SORT entries COMPARE STRING)
  set(kib 0)
  set(sums)
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^(.*) ([a-z]) ([0-9]+)$")
      message(FATAL_ERROR "find printed [${entry}]")
    endif()
    set(path "${CMAKE_MATCH_1}")
    set(type ${CMAKE_MATCH_2})
    set(size ${CMAKE_MATCH_3})
    if(type STREQUAL "f" OR type STREQUAL "l")
      math(EXPR kib "${kib} + (${size} + 1023) / 1024")
    else()
      math(EXPR kib "${kib} + 1")
    endif()
    if(type STREQUAL "f")
      file(MD5 ${root}/${path} sum)
      string(APPEND sums "${sum}  ${path}\n")
    endif()
  endforeach()
  file(WRITE ${root}/DEBIAN/md5sums "${sums}")
  set(${kib_var} ${kib} PARENT_SCOPE)
endfunction()

function(build_package root control)
  file(WRITE ${root}/DEBIAN/control "${control}")
  run(chmod -R u=rwX,go=rX ${root}/DEBIAN)
  run(find ${root} -exec touch --no-dereference --date=@${EPOCH} {} +)
  string(REGEX MATCH "^Package: ([^\n]+)" _ "${control}")
  set(deb ${OUT_DIR}/${CMAKE_MATCH_1}_${VERSION}_${arch}.deb)
  set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
  run(dpkg-deb --root-owner-group -Zxz --build ${root} ${deb})
  message(STATUS "wrote ${deb}")
endfunction()

run(dpkg --print-architecture)
set(arch ${out})

package_files(${root} kib)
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
if(static_built_using)
  string(APPEND control "Static-Built-Using: ${static_built_using}\n")
endif()
string(APPEND control "Section: utils
Priority: optional
Description: write the Marvolen start-up banner
 marvolen writes its start-up banner, the line Marvolen - Start, to
 standard output and exits with status 0; marvolen(1) says in full what
 it reads, writes and ignores. It also carries six built-in directed-graph
 edge tables, program-wide modifiable data that nothing in it reads;
 marvolen-dbgsym has their names.
")
build_package(${root} "${control}")

package_files(${debug_root} kib)
build_package(${debug_root} "Package: marvolen-dbgsym
Source: marvolen
Version: ${VERSION}
Auto-Built-Package: debug-symbols
Architecture: ${arch}
Maintainer: ${MAINTAINER}
Installed-Size: ${kib}
Depends: marvolen (= ${VERSION})
Section: debug
Priority: optional
Description: debug symbols for marvolen
Build-Ids: ${build_id}
")
