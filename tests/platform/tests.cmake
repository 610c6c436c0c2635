wh_add_test(wh_platform_tests
  ${CMAKE_CURRENT_LIST_DIR}/FileSystemTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NamedMutexTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DebugOutputTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CrtTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileMappingTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExceptionGuardTest.cpp)
