# The analysis road end to end on both builds: the Linux whdemo-model writes
# a model folder, the Linux whscan scores the sample PE files, and
# whscan.exe under Wine must give every file the same status, score and
# security-directory state, by path from the plain folder and by mapping
# handle from the encrypted one.
#   -DHOST_MODEL= -DHOST_WHSCAN= -DEMULATOR= -DTARGET= -DSAMPLES= -DOUT=
# whscan.exe prints no start marker: its answers, compared line by line,
# show that it ran.
cmake_minimum_required(VERSION 3.24)
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
execute_process(COMMAND "${HOST_MODEL}" "${OUT}/model" RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "whdemo-model failed: ${rc}")
endif()

function(windows_path out path)
  string(REPLACE "/" "\\" p "Z:${path}")
  set(${out} "${p}" PARENT_SCOPE)
endfunction()

# scan <result-var> <emulator-or-empty> <program> <model> <samples> args...:
# the sorted lines "file-name status score state".
function(scan out program model samples)
  execute_process(COMMAND ${program} scan --model "${model}" --no-progress ${ARGN} "${samples}"
    OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${program} failed (${rc}): ${err}")
  endif()
  string(REPLACE "\r" "" text "${text}")
  string(REGEX REPLACE "[^\n]*[/\\\\]([^/\\\\\t\n]+)\t" "\\1\t" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  list(FILTER lines EXCLUDE REGEX "^$")
  list(SORT lines)
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

windows_path(win_out "${OUT}")
windows_path(win_samples "${SAMPLES}")
scan(linux "${HOST_WHSCAN}" "${OUT}/model/plain" "${SAMPLES}")
list(LENGTH linux n)
if(n EQUAL 0)
  message(FATAL_ERROR "no sample was scanned on Linux")
endif()
set(ENV{WH_WINE_NO_MARKER} 1)
scan(windows "${EMULATOR};${TARGET}" "${win_out}\\model\\plain" "${win_samples}")
scan(windows_sealed "${EMULATOR};${TARGET}" "${win_out}\\model\\encrypted" "${win_samples}" --encrypted --by-handle)
foreach(run windows windows_sealed)
  if(NOT "${${run}}" STREQUAL "${linux}")
    message(FATAL_ERROR "${run} differs:\nLinux:   ${linux}\nWindows: ${${run}}")
  endif()
endforeach()
message(STATUS "${n} files: the same answers on both builds")
