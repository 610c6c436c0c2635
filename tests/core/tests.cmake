wh_add_test(wh_core_tests
  ${CMAKE_CURRENT_LIST_DIR}/ExportsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AllocationFailureTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelFixtures.cpp)
# Every export, the signer's too.
target_link_libraries(wh_core_tests PRIVATE wh_core wh_sign)

# Model loading against forests that OpenCV itself trains and writes.
# OpenSSL's ARIA seals a container under another key.
include(${CMAKE_CURRENT_LIST_DIR}/../cipher/reference.cmake)
wh_add_test(wh_model_loading_tests
  ${CMAKE_CURRENT_LIST_DIR}/ModelLoadingTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelFixtures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../cipher/ReferenceCipher.cpp)
target_include_directories(wh_model_loading_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../cipher)
target_link_libraries(wh_model_loading_tests PRIVATE OpenSSL::Crypto ZLIB::ZLIB)
target_compile_definitions(wh_model_loading_tests PRIVATE WH_TEST_PASSPHRASE_HEX="${WH_MODEL_PASSPHRASE_HEX}")
target_link_libraries(wh_model_loading_tests PRIVATE wh_core)

# The shared library as a host sees it: loaded with dlopen (LoadLibrary on
# Windows), its export table, its load step.
if(WIN32)
  # A host of its own: no logger of the test program shares the library's
  # log mutex.
  add_executable(wh_library_tests ${CMAKE_CURRENT_LIST_DIR}/WindowsLibraryTest.cpp)
  target_compile_options(wh_library_tests PRIVATE ${WH_WARNINGS})
  target_include_directories(wh_library_tests PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(wh_library_tests PRIVATE GTest::gtest version)
  gtest_discover_tests(wh_library_tests DISCOVERY_TIMEOUT 60 ${WH_DISCOVERY_MODE})
  string(REPLACE "/" "\\\\" _wh_build "Z:${CMAKE_BINARY_DIR}")
  target_compile_definitions(wh_library_tests PRIVATE "WH_LIBRARY_PATH=\"${_wh_build}\\\\whmlscan.dll\"")
else()
  wh_add_test(wh_library_tests ${CMAKE_CURRENT_LIST_DIR}/SharedLibraryTest.cpp)
  target_link_libraries(wh_library_tests PRIVATE wh_core)
  target_compile_definitions(wh_library_tests PRIVATE
    WH_LIBRARY_PATH="$<TARGET_FILE:whmlscan>"
    WH_NM="${CMAKE_NM}")
endif()
add_dependencies(wh_library_tests whmlscan)

# Model files into and out of the encrypted container, through the exports.
wh_add_test(wh_conversion_tests ${CMAKE_CURRENT_LIST_DIR}/ModelConversionTest.cpp)
target_link_libraries(wh_conversion_tests PRIVATE wh_core)
wh_add_test(wh_static_data_tests ${CMAKE_CURRENT_LIST_DIR}/StaticDataTest.cpp)
target_link_libraries(wh_static_data_tests PRIVATE wh_core)

include(${CMAKE_CURRENT_LIST_DIR}/../pe/samples/samples.cmake)
if(TARGET wh_model_loading_tests)
  wh_use_pe_samples(wh_model_loading_tests)
endif()

# The 30-feature vector on hand-built records, and its predictor.
wh_add_test(wh_feature_v2_tests
  ${CMAKE_CURRENT_LIST_DIR}/FeatureVectorV2Test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelFixtures.cpp)
target_link_libraries(wh_feature_v2_tests PRIVATE wh_core)

# The analysis road on the real sample PE files and on variants of them.
wh_add_test(wh_analysis_road_tests
  ${CMAKE_CURRENT_LIST_DIR}/AnalysisRoadTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelFixtures.cpp)
target_link_libraries(wh_analysis_road_tests PRIVATE wh_core)
wh_use_pe_samples(wh_analysis_road_tests)

# The engine's features of the sample PE files against pefile's reading.
# (POSIX only: pefile runs on the host.)
if(NOT WIN32)
add_executable(wh_feature_dump ${CMAKE_CURRENT_LIST_DIR}/feature_dump.cpp)
target_compile_options(wh_feature_dump PRIVATE ${WH_WARNINGS})
target_link_libraries(wh_feature_dump PRIVATE whmlscan_engine)
find_program(WH_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(WH_HAVE_PE_SAMPLES AND WH_DEBIAN_PYTHON)
  add_dependencies(wh_feature_dump wh_pe_samples)
  add_test(NAME core.features_against_pefile
    COMMAND ${WH_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/features_test.py
      $<TARGET_FILE:wh_feature_dump> ${WH_SAMPLES_DIR})
endif()

endif()

# API-name matching, the 79-feature vector and the ELF predictor on
# hand-built records.
wh_add_test(wh_feature_v1_tests
  ${CMAKE_CURRENT_LIST_DIR}/ApiMatchingTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FeatureVectorV1Test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelFixtures.cpp)
target_link_libraries(wh_feature_v1_tests PRIVATE wh_core)
