# A stripped copy of a program, OUT/marvolen, and its debug file, where a
# debug-symbols package puts it, under OUT/debug/.build-id/; OUT/no-debug is
# a debug folder with none.
#   cmake -DPROGRAM=... -DOBJCOPY=... -DOUT=... -P stripped_copy.cmake
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/no-debug")
execute_process(COMMAND "${OBJCOPY}" --strip-all "${PROGRAM}" "${OUT}/marvolen" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objcopy --strip-all ${PROGRAM} failed: ${status}")
endif()
# The build id, as readelf cannot be asked for it alone: the note's bytes
# after its 16-byte header and "GNU\0".
execute_process(COMMAND "${OBJCOPY}" -O binary --only-section=.note.gnu.build-id "${PROGRAM}" "${OUT}/build-id"
  RESULT_VARIABLE status)
file(READ "${OUT}/build-id" note HEX)
string(LENGTH "${note}" length)
if(NOT status EQUAL 0 OR length LESS 36)
  message(FATAL_ERROR "${PROGRAM} has no build id to find its debug file by")
endif()
string(SUBSTRING "${note}" 32 -1 id)
string(SUBSTRING "${id}" 0 2 folder)
string(SUBSTRING "${id}" 2 -1 rest)
file(MAKE_DIRECTORY "${OUT}/debug/.build-id/${folder}")
execute_process(COMMAND "${OBJCOPY}" --only-keep-debug "${PROGRAM}" "${OUT}/debug/.build-id/${folder}/${rest}.debug"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objcopy --only-keep-debug ${PROGRAM} failed: ${status}")
endif()
message("${OUT}/marvolen, its debug file ${OUT}/debug/.build-id/${folder}/${rest}.debug")
