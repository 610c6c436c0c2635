# The model-file cipher: ARIA-256, the buffer routines, the container and
# the file CRC.
set(WH_CIPHER_SOURCES
  engine/cipher/AriaBlockCipher.cpp
  engine/cipher/AriaStream.cpp
  engine/cipher/AriaFile.cpp
  engine/cipher/FileCrc32.cpp
)

# The model-file passphrase: exactly 12 ASCII characters. The default is for
# development only; a product build sets its own. Containers open only under
# the passphrase they were written with.
set(WHMLSCAN_MODEL_PASSPHRASE "DEV-ONLY-KEY" CACHE STRING
  "Model-file passphrase, exactly 12 ASCII characters (the default is for development only)")
string(HEX "${WHMLSCAN_MODEL_PASSPHRASE}" _wh_passphrase_hex)
string(LENGTH "${_wh_passphrase_hex}" _wh_passphrase_hex_length)
if(NOT _wh_passphrase_hex_length EQUAL 24 OR NOT _wh_passphrase_hex MATCHES "^([2-6][0-9a-f]|7[0-9a-e])+$")
  message(FATAL_ERROR "WHMLSCAN_MODEL_PASSPHRASE must be exactly 12 printable ASCII characters")
endif()
string(REGEX REPLACE "(..)" "0x\\1," _wh_passphrase_bytes "${_wh_passphrase_hex}")
string(REGEX REPLACE ",$" "" _wh_passphrase_bytes "${_wh_passphrase_bytes}")
set_source_files_properties(engine/cipher/AriaStream.cpp PROPERTIES
  COMPILE_DEFINITIONS "WH_MODEL_PASSPHRASE_BYTES=${_wh_passphrase_bytes}")
