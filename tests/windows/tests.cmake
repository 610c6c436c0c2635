# The Windows services the engine relies on, under Wine (main project,
# Windows build only).
add_executable(wh_exception_guard_tests ${CMAKE_CURRENT_LIST_DIR}/exception_guard_test.cpp)
target_compile_options(wh_exception_guard_tests PRIVATE ${WH_WARNINGS})
target_link_libraries(wh_exception_guard_tests PRIVATE wh_platform GTest::gtest)
gtest_discover_tests(wh_exception_guard_tests DISCOVERY_TIMEOUT 60 ${WH_DISCOVERY_MODE})

wh_add_test(wh_windows_services_tests ${CMAKE_CURRENT_LIST_DIR}/WindowsServicesTest.cpp)
# The log's writer program, in Windows form: started by CreateProcess.
string(REPLACE "/" "\\\\" _wh_child "Z:${CMAKE_BINARY_DIR}/tests/wh_log_writer_child.exe")
target_compile_definitions(wh_windows_services_tests PRIVATE "WH_LOG_WRITER_CHILD=\"${_wh_child}\"")
add_dependencies(wh_windows_services_tests wh_log_writer_child)
