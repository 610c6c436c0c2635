add_executable(wh_platform_tests
  ${CMAKE_CURRENT_LIST_DIR}/FileSystemTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NamedMutexTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DebugOutputTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CrtTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileMappingTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExceptionGuardTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WideCallsTest.cpp)
# The platform layer alone.
target_compile_options(wh_platform_tests PRIVATE ${WH_WARNINGS})
# OpenCV only as some other shared object whose path the layer finds.
target_link_libraries(wh_platform_tests PRIVATE wh_test_platform_support GTest::gtest_main WhOpenCV::core)
gtest_discover_tests(wh_platform_tests DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "WH_TEST_BINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}")
