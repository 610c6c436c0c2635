include(${CMAKE_CURRENT_LIST_DIR}/samples/samples.cmake)

add_library(wh_pe_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/PeBuilder.cpp)
target_include_directories(wh_pe_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(wh_pe_test_support PUBLIC wh_platform)
target_compile_options(wh_pe_test_support PRIVATE ${WH_WARNINGS})

# Not yet built for Windows: the analyser's by-handle cases (descriptors
# where Windows takes a mapping handle), the guard's in-page cases (Windows
# cannot cut a mapped file: the Windows services test shows it), the
# changing file, and the comparison with the host's objdump.
set(_wh_pe_posix_tests
  ${CMAKE_CURRENT_LIST_DIR}/PeAnalyserTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeGuardTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeSamplesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeChangingFileTest.cpp)
if(WIN32)
  set(_wh_pe_posix_tests)
endif()
wh_add_test(wh_pe_tests
  ${CMAKE_CURRENT_LIST_DIR}/PeReadersTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeAnalysisTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeWalksTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeEntropyTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeRvaIndexTest.cpp
  ${_wh_pe_posix_tests})
target_link_libraries(wh_pe_tests PRIVATE wh_pe)
target_link_libraries(wh_pe_tests PRIVATE wh_pe_test_support)
wh_use_pe_samples(wh_pe_tests)
