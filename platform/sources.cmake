# Sources of the platform layer: on Windows the real services and the few
# calls of the layer's own (platform/win32), elsewhere the POSIX
# substitutes (platform/posix, one service per file). Only this file knows
# the target.
if(WIN32)
  set(WH_PLATFORM_SOURCES
    platform/win32/exception_guard.cpp
    platform/win32/format_cut.cpp
    platform/win32/extensions.cpp
  )
  # The signer check's file and trust calls, over crypt32 and WinVerifyTrust.
  set(WH_PLATFORM_WIN32_SIGN_SOURCES platform/win32/signature_trust.cpp)
  set(WH_PLATFORM_WIN32_SIGN_LIBS wintrust crypt32)
  set(WH_PLATFORM_SIGN_SOURCES ${WH_PLATFORM_WIN32_SIGN_SOURCES})
  set(WH_PLATFORM_SYSTEM_LIBRARIES crypt32 wintrust shell32 user32)
  # The C run-time's start-up calls wWinMain (-municode).
  set(WH_PLATFORM_WINMAIN_SOURCES)
  return()
endif()

set(WH_PLATFORM_SYSTEM_LIBRARIES)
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
