include(${CMAKE_CURRENT_LIST_DIR}/samples/samples.cmake)

add_library(wh_pe_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/PeBuilder.cpp)
target_include_directories(wh_pe_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(wh_pe_test_support PUBLIC wh_platform)
target_compile_options(wh_pe_test_support PRIVATE ${WH_WARNINGS})

wh_add_test(wh_pe_tests
  ${CMAKE_CURRENT_LIST_DIR}/PeReadersTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeAnalysisTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeWalksTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeEntropyTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeRvaIndexTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeAnalyserTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeGuardTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeSamplesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeChangingFileTest.cpp)
target_link_libraries(wh_pe_tests PRIVATE wh_pe)
target_link_libraries(wh_pe_tests PRIVATE wh_pe_test_support)
if(WIN32)
  # The views of a file, by the file's name.
  target_link_libraries(wh_pe_tests PRIVATE psapi)
endif()
wh_use_pe_samples(wh_pe_tests)
