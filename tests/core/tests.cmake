wh_add_test(wh_core_tests
  ${CMAKE_CURRENT_LIST_DIR}/ExportsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AllocationFailureTest.cpp)

# Model loading against forests that OpenCV itself trains and writes.
wh_add_test(wh_model_loading_tests
  ${CMAKE_CURRENT_LIST_DIR}/ModelLoadingTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelFixtures.cpp)

# The shared library as a host sees it: loaded with dlopen, its export
# table, its load step.
wh_add_test(wh_library_tests ${CMAKE_CURRENT_LIST_DIR}/SharedLibraryTest.cpp)
target_compile_definitions(wh_library_tests PRIVATE
  WH_LIBRARY_PATH="$<TARGET_FILE:whmlscan>"
  WH_NM="${CMAKE_NM}")
add_dependencies(wh_library_tests whmlscan)

# Model files into and out of the encrypted container, through the exports.
wh_add_test(wh_conversion_tests ${CMAKE_CURRENT_LIST_DIR}/ModelConversionTest.cpp)
wh_add_test(wh_static_data_tests ${CMAKE_CURRENT_LIST_DIR}/StaticDataTest.cpp)
