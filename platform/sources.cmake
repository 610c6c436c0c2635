# Sources of the POSIX platform layer (one service per file).
set(WH_PLATFORM_SOURCES
  platform/posix/last_error.cpp
  platform/posix/module_path.cpp
  platform/posix/process_ids.cpp
  platform/posix/local_time.cpp
  platform/posix/debug_output.cpp
  platform/posix/named_mutex.cpp
  platform/posix/file_system.cpp
  platform/posix/file_handle.cpp
  platform/posix/crt_format.cpp
  platform/posix/mbstring.cpp
  platform/posix/text_stream.cpp
  platform/posix/file_mapping.cpp
  platform/posix/virtual_query.cpp
  platform/posix/exception_guard.cpp
  platform/posix/wide_text.cpp
  platform/posix/file_system_wide.cpp
  platform/posix/locale.cpp
  platform/posix/shell_folder.cpp
  platform/posix/window_message.cpp
  platform/posix/local_memory.cpp
  platform/posix/code_page.cpp
)

# The CryptoAPI and trust-check substitutes, over OpenSSL; the library's
# only (the launcher needs none).
set(WH_PLATFORM_SIGN_SOURCES
  platform/posix/authenticode_image.cpp
  platform/posix/crypt_message.cpp
  platform/posix/cert_store.cpp
  platform/posix/signature_trust.cpp
)

# The start-up that calls a program's wWinMain: ours on POSIX.
set(WH_PLATFORM_WINMAIN_SOURCES platform/posix/winmain_entry.cpp)

# The Windows target: the platform's own calls serve, but for the few
# services of ours in platform/win32; the C runtime's start-up calls
# wWinMain (-municode).
if(WIN32)
  set(WH_PLATFORM_SOURCES
    platform/win32/format_cut.cpp
    platform/win32/exception_guard.cpp
  )
  set(WH_PLATFORM_SIGN_SOURCES)
  set(WH_PLATFORM_WINMAIN_SOURCES)
endif()

# The Windows signer-check file (the four WhOpenSignedFile..
# WhVerifyEmbeddedSignature calls) over crypt32 and WinVerifyTrust.
set(WH_PLATFORM_WIN32_SIGN_SOURCES platform/win32/signature_trust.cpp)
set(WH_PLATFORM_WIN32_SIGN_LIBS wintrust crypt32)
