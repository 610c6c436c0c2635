#!/bin/bash
# Compiles engine/ and launcher/ against the Windows branch of the platform
# header with the mingw-w64 compilers, syntax only, so that branch cannot
# rot before the Windows build exists. Warnings are errors: DWORD is
# unsigned long there, so a format that holds on Linux can fail here. The
# POSIX load step of the library is left out: on Windows the loader calls
# DllMain itself.
set -euo pipefail
cd "$(dirname "$0")/.."

includes=(-Iinclude -Iplatform/include -Iplatform/include-crypt -Iengine/logoptions -Iengine/log -Iengine/record
  -Iengine/pe -Iengine/cipher -Iengine/core -Iengine/sign -I/usr/include/opencv4)
flags=(-std=c++17 -fsyntax-only -Wall -Wextra -Werror -DWHMLSCAN_BUILDING
  -DWH_MODEL_PASSPHRASE_BYTES=0,0,0,0,0,0,0,0,0,0,0,0)

jobs=${JOBS:-3}
# check compiler files...: every file on its own, jobs at a time.
check() {
  local compiler=$1; shift
  printf '%s\0' "$@" | xargs -0 -n1 -P"$jobs" bash -c \
    '"$0" "$@" || { echo "windows-syntax: failed: $0 ${*: -1}" >&2; exit 255; }' \
    "$compiler" "${flags[@]}" "${includes[@]}"
}

mapfile -t engine < <(find engine -name '*.cpp' ! -name library_entry.cpp | sort)
check x86_64-w64-mingw32-g++-posix "${engine[@]}" launcher/*.cpp
check i686-w64-mingw32-g++-posix launcher/*.cpp
echo "windows-syntax: engine and launcher compile against the Windows branch"
