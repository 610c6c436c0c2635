# OpenSSL's ARIA and zlib's CRC-32 serve as independent references only.
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)

wh_add_test(wh_cipher_tests
  ${CMAKE_CURRENT_LIST_DIR}/ReferenceCipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AriaBlockCipherTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AriaStreamTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AriaFileTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileCrc32Test.cpp)
target_link_libraries(wh_cipher_tests PRIVATE OpenSSL::Crypto ZLIB::ZLIB)
target_compile_definitions(wh_cipher_tests PRIVATE WH_TEST_PASSPHRASE_HEX="${_wh_passphrase_hex}")
