# The Windows build's launcher tests are its resources and its runs under
# Wine.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/win32/tests.cmake)
  return()
endif()

# The launcher's log over the platform layer (the engine's narrow log
# must not be linked beside it), and the real launcher run against the real
# tray program.
add_executable(wh_launcher_log_tests
  ${CMAKE_CURRENT_LIST_DIR}/LauncherLogTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launcher_test_main.cpp)
target_compile_options(wh_launcher_log_tests PRIVATE ${WH_WARNINGS})
target_link_libraries(wh_launcher_log_tests PRIVATE wh_launcher_log wh_test_platform_support)
gtest_discover_tests(wh_launcher_log_tests DISCOVERY_TIMEOUT 60)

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
