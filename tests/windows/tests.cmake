# The Windows services the engine relies on, under Wine (main project,
# Windows build only; the guard's own test is exception_guard in
# CMakeLists.txt beside this file).
wh_add_test(wh_windows_services_tests ${CMAKE_CURRENT_LIST_DIR}/WindowsServicesTest.cpp)
# The log's writer program, in Windows form: started by CreateProcess.
string(REPLACE "/" "\\\\" _wh_child "Z:${CMAKE_BINARY_DIR}/tests/wh_log_writer_child.exe")
target_compile_definitions(wh_windows_services_tests PRIVATE "WH_LOG_WRITER_CHILD=\"${_wh_child}\"")
add_dependencies(wh_windows_services_tests wh_log_writer_child)
