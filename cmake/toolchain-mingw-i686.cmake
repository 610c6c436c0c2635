# Cross build for Windows x86 with Debian's mingw-w64 -posix compilers
# (the -posix ones have std::thread and std::mutex). Programs built here
# run under Wine through scripts/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(WH_MINGW_TRIPLE i686-w64-mingw32)

set(CMAKE_C_COMPILER ${WH_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WH_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${WH_MINGW_TRIPLE}-windres)

# x87 arithmetic would round differently from the x86-64 build; the scores
# must be the same bits on both.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_FIND_ROOT_PATH /usr/${WH_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Each build folder has its own Wine prefix, made on first use.
set(CMAKE_CROSSCOMPILING_EMULATOR
  "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh;i686;${CMAKE_BINARY_DIR}/wine")
