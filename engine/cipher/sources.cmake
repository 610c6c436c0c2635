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
include(WhModelPassphrase)
wh_model_passphrase_bytes("${WHMLSCAN_MODEL_PASSPHRASE}" WH_MODEL_PASSPHRASE_HEX _wh_passphrase_bytes)
set_source_files_properties(engine/cipher/AriaStream.cpp PROPERTIES
  COMPILE_DEFINITIONS "WH_MODEL_PASSPHRASE_BYTES=${_wh_passphrase_bytes}")
