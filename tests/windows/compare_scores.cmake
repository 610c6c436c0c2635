# Runs forest_scores on Linux and under Wine and fails unless the outputs
# are the same bytes.
execute_process(COMMAND "${HOST}" "${MODEL}" ${ROWS}
  OUTPUT_FILE "${OUT}-linux.txt" RESULT_VARIABLE host_rc)
execute_process(COMMAND ${EMULATOR} "${TARGET}" "${MODEL}" ${ROWS}
  OUTPUT_FILE "${OUT}-windows.txt" RESULT_VARIABLE win_rc)
if(NOT host_rc EQUAL 0 OR NOT win_rc EQUAL 0)
  message(FATAL_ERROR "forest_scores failed: Linux ${host_rc}, Windows ${win_rc}")
endif()
# The runner under Wine takes the start marker out; so does this.
file(READ "${OUT}-linux.txt" host_text)
string(REGEX REPLACE "^wh-wine-started\n" "" host_text "${host_text}")
file(WRITE "${OUT}-linux.txt" "${host_text}")
file(STRINGS "${OUT}-linux.txt" host_lines)
list(LENGTH host_lines n)
if(NOT n EQUAL ROWS)
  message(FATAL_ERROR "Linux run gave ${n} lines, not ${ROWS}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}-linux.txt" "${OUT}-windows.txt"
  RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "scores differ: ${OUT}-linux.txt ${OUT}-windows.txt")
endif()
message(STATUS "${n} identical lines")
