# The Windows services the engine relies on, under Wine (main project,
# Windows build only; the guard's own test is exception_guard in
# CMakeLists.txt beside this file).
wh_add_test(wh_windows_services_tests ${CMAKE_CURRENT_LIST_DIR}/WindowsServicesTest.cpp)
# The log's writer program, in Windows form: started by CreateProcess.
string(REPLACE "/" "\\\\" _wh_child "Z:${CMAKE_BINARY_DIR}/tests/wh_log_writer_child.exe")
target_compile_definitions(wh_windows_services_tests PRIVATE "WH_LOG_WRITER_CHILD=\"${_wh_child}\"")
add_dependencies(wh_windows_services_tests wh_log_writer_child)

# The road end to end: whscan.exe under Wine against the Linux build's
# whscan on the sample files (the Linux build folder: WH_HOST_BUILD_DIR).
set(WH_HOST_BUILD_DIR "" CACHE PATH "A Linux build folder of this project (whscan, whdemo-model)")
if(WH_HOST_BUILD_DIR AND TARGET whscan AND TARGET wh_pe_samples)
  add_test(NAME tools.whscan_against_linux COMMAND "${CMAKE_COMMAND}"
    -DHOST_MODEL=${WH_HOST_BUILD_DIR}/tools/whdemo/whdemo-model
    -DHOST_WHSCAN=${WH_HOST_BUILD_DIR}/tools/whscan/whscan
    "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
    -DTARGET=$<TARGET_FILE:whscan>
    -DSAMPLES=${CMAKE_BINARY_DIR}/samples
    -DOUT=${CMAKE_CURRENT_BINARY_DIR}/whscan-road
    -P "${CMAKE_CURRENT_LIST_DIR}/../tools/whscan_windows.cmake")
  # Names outside ASCII and outside the ANSI code page, "/" and "Z:\" paths.
  add_test(NAME tools.whscan_names_against_linux COMMAND /usr/bin/python3
    ${CMAKE_CURRENT_LIST_DIR}/../tools/whscan_windows_names.py
    ${WH_HOST_BUILD_DIR}/tools/whscan/whscan ${WH_HOST_BUILD_DIR}/tools/whdemo/whdemo-model
    ${CMAKE_BINARY_DIR}/samples ${CMAKE_CURRENT_BINARY_DIR}/whscan-names $<TARGET_FILE:whscan>
    ${CMAKE_CROSSCOMPILING_EMULATOR})
else()
  message(WARNING "WH_HOST_BUILD_DIR not set: whscan.exe is not compared with the Linux build")
endif()
