# The fuzz targets' bodies, shared by their libFuzzer entries (fuzz/) and
# the corpus replay test (tests/fuzz/), which build without each other.
if(NOT TARGET wh_fuzz_bodies)
  add_library(wh_fuzz_bodies STATIC
    ${CMAKE_CURRENT_LIST_DIR}/FuzzScratch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pe/PeFuzzer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sign/SignFuzzer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/container/ContainerFuzzer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/apilist/ApiListFuzzer.cpp)
  target_include_directories(wh_fuzz_bodies PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_compile_options(wh_fuzz_bodies PRIVATE ${WH_WARNINGS})
  target_link_libraries(wh_fuzz_bodies PUBLIC whmlscan_engine)
endif()
