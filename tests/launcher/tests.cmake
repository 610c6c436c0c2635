# The Windows build's launcher tests are its resources and its runs under
# Wine.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/win32/tests.cmake)
  return()
endif()

# The launcher's log is tested beside the library's, in wh_log_tests
# (tests/log/tests.cmake); here the real launcher runs against the real
# tray program.
if(TARGET whtray)
  add_executable(wh_launcher_run_tests
    ${CMAKE_CURRENT_LIST_DIR}/LauncherRunTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/TempDir.cpp)
  target_include_directories(wh_launcher_run_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
  target_compile_options(wh_launcher_run_tests PRIVATE ${WH_WARNINGS})
  target_compile_definitions(wh_launcher_run_tests PRIVATE
    WH_LAUNCHER_EXE="$<TARGET_FILE:WH100>" WH_TRAY_EXE="$<TARGET_FILE:whtray>")
  target_link_libraries(wh_launcher_run_tests PRIVATE GTest::gtest_main)
  add_dependencies(wh_launcher_run_tests WH100 whtray)
  gtest_discover_tests(wh_launcher_run_tests DISCOVERY_TIMEOUT 60)
endif()
