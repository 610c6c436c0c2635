# Every fuzz corpus, seeds and committed reproducers, through the fuzz
# targets' own bodies: a fixed crash stays fixed without clang.
include(${PROJECT_SOURCE_DIR}/fuzz/bodies.cmake)
wh_add_test(wh_fuzz_replay_tests ${CMAKE_CURRENT_LIST_DIR}/FuzzReplayTest.cpp)
target_link_libraries(wh_fuzz_replay_tests PRIVATE wh_fuzz_bodies)
if(WIN32)
  # Under Wine the source folder is on drive Z:, in Windows form.
  string(REPLACE "/" "\\\\" _wh_fuzz_dir "Z:${PROJECT_SOURCE_DIR}/fuzz")
  target_compile_definitions(wh_fuzz_replay_tests PRIVATE "WH_FUZZ_DIR=\"${_wh_fuzz_dir}\"")
else()
  target_compile_definitions(wh_fuzz_replay_tests PRIVATE WH_FUZZ_DIR="${PROJECT_SOURCE_DIR}/fuzz")
endif()
