#!/bin/bash
# Cross-builds the Windows launcher WH100.exe with its resources and the
# Windows tray whtray.exe for its tests (the project configured with
# WHMLSCAN_LAUNCHER_ONLY: neither needs the library or OpenCV), for i686,
# the launcher's own, in build-launcher-i686/ and for x86_64 in
# build-launcher-x86_64/, and runs their tests: the resources read back from
# the built file, and the launcher under Wine against the tray window.
#   scripts/test-windows-launcher.sh [i686|x86_64 ...]     (JOBS=3 by default)
# Wine starts no i686 program where the kernel runs no 32-bit code: then the
# i686 Wine tests are NOT RUN, this says so, and the x86_64 build of the
# same sources is what ran under Wine; WH_REQUIRE_WIN32=1 makes it a failure.
# WH_I386_EMULATION=1 runs them there under qemu instead, in a 32-bit-only
# prefix (scripts/wine32-qemu.sh; needs root).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/mingw-common.sh
jobs=${JOBS:-3}
# Read by the launcher's Wine test under ctest.
export WH_I386_EMULATION=${WH_I386_EMULATION:-0}
archs=("$@")
[ ${#archs[@]} -gt 0 ] || archs=(i686 x86_64)

wh_apt_install cmake ninja-build python3 python3-pefile imagemagick wine wine64 \
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
if [[ " ${archs[*]} " == *" i686 "* ]]; then wh_install_wine32; fi

status=0
for arch in "${archs[@]}"; do
  wh_mingw_arch "$arch"
  bdir=build-launcher-$arch
  cmake -S . -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$WH_TOOLCHAIN" \
    -DWHMLSCAN_LAUNCHER_ONLY=ON -DWHMLSCAN_WERROR=ON >/dev/null
  cmake --build "$bdir" -j"$jobs"
  (
    unset DISPLAY WAYLAND_DISPLAY
    export XDG_RUNTIME_DIR=$(mktemp -d); chmod 700 "$XDG_RUNTIME_DIR"
    ctest --test-dir "$bdir" --output-on-failure -j"$jobs"
  ) || status=1
  # A skipped test is easy to miss in ctest's summary.
  if grep -q "NOT RUN" "$bdir/Testing/Temporary/LastTest.log"; then
    echo "*** $arch launcher built and its resources read back, but its Wine tests NOT RUN:" \
         "Wine cannot start $arch programs on this machine (no 32-bit program support in the kernel;" \
         "WH_I386_EMULATION=1 runs them under qemu)" >&2
    [ "${WH_REQUIRE_WIN32:-0}" = 1 ] && status=1
  fi
done
exit $status
