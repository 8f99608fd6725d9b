# Makes the Debian packages from a build, with dpkg-deb alone, so that they
# need no dpkg-dev and no git: marvolen, and marvolen-dbgsym with its debug
# file, as Debian's dh_strip and dh_gencontrol make them. Run by the "deb"
# target:
#   cmake -DBUILD_DIR= -DVERSION= -DSTATIC= -DMAP= -DMAINTAINER= -DEPOCH= -DOUT_DIR=
#         -DOBJCOPY= -DSTRIP= -DREADELF= -P make_deb.cmake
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
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr --component debian)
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

# Each static library the link took in belongs to a Debian source package at
# one version, which the package names (Debian Policy 7.8).
set(built_using)
set(static_built_using)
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

# Installed-Size: each file its size in KiB rounded up, each directory or
# link 1; and DEBIAN/md5sums, as dh_md5sums writes it.
function(package_files root kib_var)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true ${root}/*)
  list(FILTER entries EXCLUDE REGEX "^${root}/DEBIAN(/|$)")
  list(SORT entries)
  set(kib 1)
  set(sums)
  foreach(entry IN LISTS entries)
    if(IS_SYMLINK ${entry} OR IS_DIRECTORY ${entry})
      math(EXPR kib "${kib} + 1")
    else()
      file(SIZE ${entry} size)
      math(EXPR kib "${kib} + (${size} + 1023) / 1024")
      file(MD5 ${entry} sum)
      file(RELATIVE_PATH path ${root} ${entry})
      string(APPEND sums "${sum}  ${path}\n")
    endif()
  endforeach()
  file(MAKE_DIRECTORY ${root}/DEBIAN)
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
 marvolen writes its start-up banner, the line Marvolen - Start, to standard
 output and exits with status 0, whatever its arguments, input or locale. It
 takes no options and reads no input, and it writes nothing to standard error
 itself; the C library's start-up can, when it cannot complete or, from
 glibc 2.40 on, when GLIBC_TUNABLES is malformed. Like any program, it is
 ended by SIGPIPE or SIGXFSZ at their default actions when standard output is
 a pipe with no reader or a file at its size limit.
 .
 It also carries six built-in directed-graph edge tables, program-wide
 modifiable data that nothing in it reads; marvolen-dbgsym has their names.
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
