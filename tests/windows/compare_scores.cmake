# Runs forest_scores on Linux and under Wine and fails unless the outputs
# are the same bytes.
execute_process(COMMAND "${HOST}" "${MODEL}" ${ROWS}
  OUTPUT_FILE "${OUT}-linux.txt" RESULT_VARIABLE host_rc)
execute_process(COMMAND ${EMULATOR} "${TARGET}" "${MODEL}" ${ROWS}
  OUTPUT_FILE "${OUT}-windows.txt" RESULT_VARIABLE win_rc)
if(NOT host_rc EQUAL 0 OR NOT win_rc EQUAL 0)
  message(FATAL_ERROR "forest_scores failed: Linux ${host_rc}, Windows ${win_rc}")
endif()
file(STRINGS "${OUT}-linux.txt" host_lines)
list(LENGTH host_lines n)
math(EXPR expected "${ROWS} + 1")
if(NOT n EQUAL expected)
  message(FATAL_ERROR "Linux run gave ${n} lines, not ${expected}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}-linux.txt" "${OUT}-windows.txt"
  RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "scores differ: ${OUT}-linux.txt ${OUT}-windows.txt")
endif()
message(STATUS "${n} identical lines")
