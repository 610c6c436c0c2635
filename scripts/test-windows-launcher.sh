#!/bin/bash
# Builds the Windows launcher WH100.exe (i686) with the Windows tray for its
# tests, reads its resources back, and runs it under Wine against the tray.
#
#   scripts/test-windows-launcher.sh [BUILD_DIR]
#
# Where Wine cannot start i686 programs on this machine (the kernel runs no
# 32-bit code), the same tests run on an x86_64 build of the same sources,
# and the script says so.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-win32}
unset DISPLAY WAYLAND_DISPLAY

launcher/win32/build.sh "$out/i686" i686
/usr/bin/python3 tests/launcher/win32/check_resources.py "$out/i686/WH100.exe"

rc=0
/usr/bin/python3 tests/launcher/win32/wine_launcher_test.py "$out/i686" i686 || rc=$?
if [ "$rc" = 77 ]; then
  echo "Wine cannot run i686 programs here: running the tests on an x86_64 build instead"
  launcher/win32/build.sh "$out/x86_64" x86_64
  /usr/bin/python3 tests/launcher/win32/wine_launcher_test.py "$out/x86_64" x86_64
elif [ "$rc" != 0 ]; then
  exit "$rc"
fi
