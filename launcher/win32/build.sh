#!/bin/bash
# Cross-builds the Windows launcher WH100.exe with its resources, and the
# Windows tray program whtray.exe for its tests.
#
#   launcher/win32/build.sh [OUT_DIR] [ARCH]
#
# ARCH is i686 (the launcher's own, default) or x86_64.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${1:-$root/build-win32}
arch=${2:-i686}
mkdir -p "$out"
out=$(cd "$out" && pwd)

cxx=$arch-w64-mingw32-g++-posix
windres=$arch-w64-mingw32-windres
flags=(-std=c++17 -O2 -Wall -Wextra -municode -static -I"$root/platform/include" -I"$root/launcher")

python3 "$here/make_icon.py" "$here/WH100.mvg" "$out/WH100.ico"
cp "$here/WH100.manifest" "$out/"
"$windres" --input-format=rc --output-format=coff -I"$out" -I"$here" \
  "$here/WH100.rc" -o "$out/WH100.res.o"

"$cxx" "${flags[@]}" -mwindows -o "$out/WH100.exe" \
  "$root/launcher/WH100.cpp" "$root/launcher/LogEx.cpp" "$root/launcher/LogWriter.cpp" \
  "$root/platform/win32/format_cut.cpp" "$out/WH100.res.o" -lshell32 -luser32
"$cxx" "${flags[@]}" -o "$out/whtray.exe" "$root/tools/whtray/win32_main.cpp" -luser32
echo "built $out/WH100.exe $out/whtray.exe ($arch)"
