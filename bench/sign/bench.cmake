# The signer check on sample EXEs signed at start-up (the test kit makes the
# certificates and signs).
find_program(WH_OSSLSIGNCODE osslsigncode)
find_program(WH_OPENSSL openssl)
include(${CMAKE_CURRENT_LIST_DIR}/../../tests/pe/samples/samples.cmake)
wh_add_bench(wh_sign_bench ${CMAKE_CURRENT_LIST_DIR}/SignBench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/sign/SigningKit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/support/TempDir.cpp)
target_include_directories(wh_sign_bench PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/sign ${CMAKE_CURRENT_LIST_DIR}/../../tests/support)
wh_use_pe_samples(wh_sign_bench)
target_compile_definitions(wh_sign_bench PRIVATE
  WH_OSSLSIGNCODE="${WH_OSSLSIGNCODE}" WH_OPENSSL="${WH_OPENSSL}")
target_link_libraries(wh_sign_bench PRIVATE OpenSSL::Crypto)
