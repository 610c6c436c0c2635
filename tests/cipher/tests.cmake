# OpenSSL's ARIA and zlib's CRC-32 serve as independent references only.
include(${CMAKE_CURRENT_LIST_DIR}/reference.cmake)

wh_add_test(wh_cipher_tests
  ${CMAKE_CURRENT_LIST_DIR}/ReferenceCipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AriaBlockCipherTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AriaStreamTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AriaFileTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileCrc32Test.cpp)
target_link_libraries(wh_cipher_tests PRIVATE wh_cipher)
target_link_libraries(wh_cipher_tests PRIVATE OpenSSL::Crypto ZLIB::ZLIB)
target_compile_definitions(wh_cipher_tests PRIVATE WH_TEST_PASSPHRASE_HEX="${WH_MODEL_PASSPHRASE_HEX}")

# The passphrase setting: 12 printable ASCII characters or the configuration
# stops.
foreach(_wh_case "short;FAIL" "exactly12chr;PASS" "thirteen-char;FAIL" "tab\tin-the-1;FAIL" "café-1234567;FAIL")
  list(GET _wh_case 0 _wh_value)
  list(GET _wh_case 1 _wh_expect)
  string(MAKE_C_IDENTIFIER "${_wh_value}" _wh_name)
  add_test(NAME passphrase.${_wh_name}
    COMMAND ${CMAKE_COMMAND} "-DPASSPHRASE=${_wh_value}" -P ${PROJECT_SOURCE_DIR}/cmake/WhModelPassphrase.cmake)
  if(_wh_expect STREQUAL "FAIL")
    set_tests_properties(passphrase.${_wh_name} PROPERTIES
      PASS_REGULAR_EXPRESSION "must be exactly 12 printable ASCII characters")
  else()
    set_tests_properties(passphrase.${_wh_name} PROPERTIES
      PASS_REGULAR_EXPRESSION "passphrase bytes 0x65,0x78,0x61,0x63,0x74,0x6c,0x79,0x31,0x32,0x63,0x68,0x72")
  endif()
endforeach()
