#!/bin/bash
# Runs one Windows program under Wine and returns its exit code; the cross
# build's CMAKE_CROSSCOMPILING_EMULATOR.
#   scripts/wine-run.sh x86_64|i686 <wine-folder> program.exe [args...]
# Wine exits 0 when it cannot start a 32-bit program at all, so a program is
# only taken to have run if it printed the start marker line "wh-wine-started"
# (tests/windows/wine_main.cpp prints it); the marker is not passed on.
# Windows text-mode output ends lines with CR LF; they are passed on as LF.
# WH_WINE_NO_MARKER=1 runs a program that prints no marker.
set -uo pipefail
arch=$1 dir=$2; shift 2
. "$(dirname "$0")/wine-env.sh" --functions
wh_wine_setup "$arch" "$dir" || exit 125

seen=$(mktemp)
"$WH_WINE" "$@" | awk -v seen="$seen" '
  { sub(/\r$/, "") }
  !started && $0 == "wh-wine-started" { started = 1; print "1" > seen; next }
  { print; fflush() }'
rc=${PIPESTATUS[0]}
if [ "${WH_WINE_NO_MARKER:-0}" != 1 ] && [ ! -s "$seen" ]; then
  echo "wine-run.sh: $1 did not start under Wine ($arch, exit code $rc)" >&2
  [ "$rc" = 0 ] && rc=126
fi
rm -f "$seen"
exit "$rc"
