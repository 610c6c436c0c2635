include(${CMAKE_CURRENT_LIST_DIR}/../pe/samples/samples.cmake)

find_program(WH_OSSLSIGNCODE osslsigncode)
find_program(WH_OPENSSL openssl)

wh_add_test(wh_sign_tests
  ${CMAKE_CURRENT_LIST_DIR}/SigningKit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DigitalSignInfoTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SignerTrustTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodePageTest.cpp)
target_link_libraries(wh_sign_tests PRIVATE wh_sign)
wh_use_pe_samples(wh_sign_tests)
target_compile_definitions(wh_sign_tests PRIVATE
  WH_OSSLSIGNCODE="${WH_OSSLSIGNCODE}" WH_OPENSSL="${WH_OPENSSL}")
target_compile_definitions(wh_sign_tests PRIVATE
  WH_SIGN_CORPUS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/../fuzz/sign/corpus")
target_link_libraries(wh_sign_tests PRIVATE OpenSSL::Crypto)

# A real PE file of several MiB (its .data), for the digest's pieces.
if(WH_MINGW_GCC_x86_64)
  set(WH_BIG_SAMPLE ${CMAKE_BINARY_DIR}/sign-samples/big64.exe)
  add_custom_command(OUTPUT ${WH_BIG_SAMPLE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/sign-samples
    COMMAND ${WH_MINGW_GCC_x86_64} -O1 -s -o ${WH_BIG_SAMPLE} ${CMAKE_CURRENT_LIST_DIR}/big_app.c
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/big_app.c VERBATIM)
  add_custom_target(wh_sign_big_sample DEPENDS ${WH_BIG_SAMPLE})
  add_dependencies(wh_sign_tests wh_sign_big_sample)
  target_compile_definitions(wh_sign_tests PRIVATE WH_BIG_SAMPLE="${WH_BIG_SAMPLE}")
else()
  target_compile_definitions(wh_sign_tests PRIVATE WH_BIG_SAMPLE="")
endif()
