#!/bin/bash
# Builds the Windows build of the project (whmlscan.dll, whscan.exe and the
# tests) for x64 (build-win64/) and x86 (build-win32/) with mingw-w64 and
# runs its tests under Wine. OpenCV and GoogleTest for mingw come from the
# cache that scripts/build-opencv-mingw.sh and build-gtest-mingw.sh fill
# (built on first use). The Linux side of the forest comparison is built in
# build-winhost/.
#   scripts/test-windows.sh [x86_64|i686 ...]     (JOBS=3 by default)
# A kernel that cannot run 32-bit programs cannot run x86 Wine: then the x86
# tests are built but not run, and this says so; WH_REQUIRE_WIN32=1 makes it
# a failure. WH_I386_EMULATION=1 runs them there under qemu instead, in a
# 32-bit-only prefix (scripts/wine32-qemu.sh; needs root), and the tests
# see WH_UNDER_QEMU=1 (threads keep no thread block of their own there).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/mingw-common.sh
jobs=${JOBS:-3}
archs=("$@")
[ ${#archs[@]} -gt 0 ] || archs=(x86_64 i686)

wh_apt_install cmake ninja-build g++ libopencv-core-dev libopencv-ml-dev python3-opencv libcli11-dev \
  wine wine64 libz-mingw-w64-dev googletest openssl osslsigncode python3-cryptography
if [[ " ${archs[*]} " == *" i686 "* ]]; then wh_install_wine32; fi

cmake -S tests/windows -B build-winhost -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-winhost -j"$jobs"

# whscan.exe is compared with the Linux build's whscan where there is one
# (scripts/test.sh, which CI runs first, builds it in build/).
host_build=
if [ -x build/tools/whscan/whscan ] && [ -x build/tools/whdemo/whdemo-model ]; then
  host_build=$PWD/build
else
  echo "*** no Linux build in build/ (scripts/test.sh): whscan.exe is NOT compared with it" >&2
fi

status=0
for arch in "${archs[@]}"; do
  wh_mingw_arch "$arch"
  if [ "$arch" = x86_64 ]; then bdir=build-win64; else bdir=build-win32; fi
  opencv=$(JOBS=$jobs bash scripts/build-opencv-mingw.sh "$arch" | tail -1)
  gtest=$(JOBS=$jobs bash scripts/build-gtest-mingw.sh "$arch" | tail -1)
  openssl=$(JOBS=$jobs bash scripts/build-openssl-mingw.sh "$arch" | tail -1)
  # A folder configured from another source (the tests' own project, as
  # before) is made anew.
  if [ -f "$bdir/CMakeCache.txt" ] &&
     ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" "$bdir/CMakeCache.txt"; then
    rm -rf "$bdir/CMakeCache.txt" "$bdir/CMakeFiles"
  fi
  cmake -S . -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$WH_TOOLCHAIN" -DWH_OPENCV_MINGW_DIR="$opencv" \
    -DGTest_DIR="$gtest/lib/cmake/GTest" -DWH_OPENSSL_MINGW_DIR="$openssl" -DWHMLSCAN_BUILD_BENCH=OFF \
    -DWHMLSCAN_WERROR=ON \
    -DWH_HOST_FOREST_SCORES="$PWD/build-winhost/forest_scores" -DWH_HOST_BUILD_DIR="$host_build" >/dev/null
  cmake --build "$bdir" -j"$jobs"
  if [ "$arch" = i686 ] && [ "${WH_I386_EMULATION:-0}" != 1 ] &&
     ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    echo "*** x86 Windows tests built but NOT RUN: this machine cannot run the" \
         "32-bit Wine loader (no 32-bit program support in the kernel, or no wine32;" \
         "WH_I386_EMULATION=1 runs them under qemu)" >&2
    [ "${WH_REQUIRE_WIN32:-0}" = 1 ] && status=1
    continue
  fi
  (
    . scripts/wine-env.sh "$arch" "$bdir"
    trap wh_wine_stop EXIT
    export XDG_RUNTIME_DIR=$(mktemp -d); chmod 700 "$XDG_RUNTIME_DIR"
    ctest --test-dir "$bdir" --output-on-failure -j"$jobs"
  ) || status=1
done
exit $status
