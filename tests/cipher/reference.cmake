include_guard(GLOBAL)
# OpenSSL's ARIA and zlib's CRC-32, the independent references of the cipher
# and model-loading tests. The Windows build takes the static libcrypto that
# scripts/build-openssl-mingw.sh installs (its prefix is WH_OPENSSL_MINGW_DIR)
# and the static zlib of the mingw sysroot, so no DLL goes with the tests.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(WH_OPENSSL_MINGW_DIR "" CACHE PATH "Prefix made by scripts/build-openssl-mingw.sh")
  if(NOT EXISTS "${WH_OPENSSL_MINGW_DIR}/lib/libcrypto.a")
    message(FATAL_ERROR "WH_OPENSSL_MINGW_DIR must name the prefix of scripts/build-openssl-mingw.sh "
                        "(now '${WH_OPENSSL_MINGW_DIR}')")
  endif()
  # Named outright: the toolchain searches the mingw sysroot only.
  set(OPENSSL_USE_STATIC_LIBS TRUE)
  set(OPENSSL_INCLUDE_DIR "${WH_OPENSSL_MINGW_DIR}/include" CACHE PATH "OpenSSL headers" FORCE)
  # (FindOpenSSL takes a MinGW libcrypto from LIB_EAY.)
  set(LIB_EAY "${WH_OPENSSL_MINGW_DIR}/lib/libcrypto.a" CACHE FILEPATH "OpenSSL libcrypto" FORCE)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(ZLIB REQUIRED)
if(WIN32)
  # FindOpenSSL adds ws2_32 and crypt32; its random source and settings
  # call user32 and advapi32 too, named here rather than left to the
  # compiler's default libraries.
  set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES user32 advapi32)
endif()
