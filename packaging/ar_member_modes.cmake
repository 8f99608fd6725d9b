# Run by cpack after it writes the .deb. CPack gives the package's three ar
# members (debian-binary, control.tar.gz, data.tar.gz) the modes of the files
# it made for them, so a builder's umask of 002 made other bytes than 022.
# Each ar member header is 60 bytes of text, its mode the 8 at offset 40:
# set them all to 100644, as dpkg-deb writes them.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE "${deb}" size)
  set(at 8)  # past "!<arch>\n"
  while(at LESS size)
    math(EXPR mode_at "${at} + 40")
    math(EXPR size_at "${at} + 48")
    file(READ "${deb}" member_size OFFSET ${size_at} LIMIT 10)
    string(STRIP "${member_size}" member_size)
    execute_process(
      COMMAND sh -c "printf '100644  ' | dd of=\"$1\" bs=1 seek=$2 conv=notrunc status=none" sh "${deb}" ${mode_at}
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "cannot set the ar member modes of ${deb}")
    endif()
    math(EXPR at "${at} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
