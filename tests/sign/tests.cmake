include(${CMAKE_CURRENT_LIST_DIR}/../pe/samples/samples.cmake)

find_program(WH_OSSLSIGNCODE osslsigncode)
find_program(WH_OPENSSL openssl)

wh_add_test(wh_sign_tests
  ${CMAKE_CURRENT_LIST_DIR}/SigningKit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DigitalSignInfoTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodePageTest.cpp)
target_link_libraries(wh_sign_tests PRIVATE wh_sign)
wh_use_pe_samples(wh_sign_tests)
target_compile_definitions(wh_sign_tests PRIVATE
  WH_OSSLSIGNCODE="${WH_OSSLSIGNCODE}" WH_OPENSSL="${WH_OPENSSL}")
target_compile_definitions(wh_sign_tests PRIVATE
  WH_SIGN_CORPUS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/../fuzz/sign/corpus")
target_link_libraries(wh_sign_tests PRIVATE OpenSSL::Crypto)
