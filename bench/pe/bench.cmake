include(${CMAKE_CURRENT_LIST_DIR}/../../tests/pe/samples/samples.cmake)

# A large real PE file of the cross toolchain (the C++ runtime DLL).
set(WH_LARGE_PE "")
find_program(WH_MINGW_GXX x86_64-w64-mingw32-g++)
if(WH_MINGW_GXX)
  execute_process(COMMAND ${WH_MINGW_GXX} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE WH_LARGE_PE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

wh_add_bench(wh_pe_bench ${CMAKE_CURRENT_LIST_DIR}/PeBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/../tests/pe/PeBuilder.cpp)
target_include_directories(wh_pe_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../tests/pe)
target_compile_definitions(wh_pe_bench PRIVATE WH_LARGE_PE="${WH_LARGE_PE}")
wh_use_pe_samples(wh_pe_bench)
