# wh_model_passphrase_bytes(<passphrase> <hex-var> <bytes-var>): checks that
# the model-file passphrase is exactly 12 printable ASCII characters and
# gives its bytes as hex digits and as a C list ("0x44,0x45,...").
function(wh_model_passphrase_bytes passphrase hex_var bytes_var)
  string(HEX "${passphrase}" hex)
  string(LENGTH "${hex}" hex_length)
  if(NOT hex_length EQUAL 24 OR NOT hex MATCHES "^([2-6][0-9a-f]|7[0-9a-e])+$")
    message(FATAL_ERROR
      "WHMLSCAN_MODEL_PASSPHRASE must be exactly 12 printable ASCII characters (got \"${passphrase}\")")
  endif()
  string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE ",$" "" bytes "${bytes}")
  set(${hex_var} "${hex}" PARENT_SCOPE)
  set(${bytes_var} "${bytes}" PARENT_SCOPE)
endfunction()

# Script mode, for the tests: cmake -DPASSPHRASE=... -P WhModelPassphrase.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  wh_model_passphrase_bytes("${PASSPHRASE}" hex bytes)
  message(STATUS "passphrase bytes ${bytes}")
endif()
