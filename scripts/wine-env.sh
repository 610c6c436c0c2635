# Sourced: sets up a private Wine prefix for one architecture and starts a
# persistent wineserver for it, so tests start quickly and no Wine service
# process holds the pipes of the caller (ctest).
#   . scripts/wine-env.sh x86_64|i686 [folder]   (folder: build-win64 or
#                                                 build-win32 by default)
#   ... run programs with "$WH_WINE" prog.exe, or ctest ...
#   wh_wine_stop                                  (ends the wineserver)
# The prefix is <folder>/wine/win64 or <folder>/wine/win32; it is made once
# (wineboot, crash dialog off, null graphics driver) and reused after.

wh_wine_setup() {
  local arch=$1 dir=$2 winarch
  unset WH_UNDER_QEMU
  case "$arch" in
    x86_64) winarch=win64; WH_WINE=/usr/lib/wine/wine64 ;;
    i686) winarch=win32; WH_WINE=/usr/lib/wine/wine ;;
    *) echo "wine-env.sh: architecture must be x86_64 or i686" >&2; return 2 ;;
  esac
  WH_WINESERVER=/usr/lib/wine/wineserver64
  [ -x "$WH_WINESERVER" ] || WH_WINESERVER=/usr/lib/wine/wineserver32
  if [ ! -x "$WH_WINE" ]; then
    echo "wine-env.sh: $WH_WINE missing (packages wine64, wine32:i386)" >&2
    return 1
  fi
  # The x86 loader is a 32-bit Linux program: kernels without 32-bit
  # support refuse it ("Exec format error"); it then runs under qemu.
  # Emulation is opt-in (WH_I386_EMULATION=1): qemu gives all threads of
  # a process one table of thread areas, so a thread loses its thread block
  # to a newer thread at its next signal or exception (the tests' main and
  # tests/windows/exception_guard_test.cpp see WH_UNDER_QEMU=1 for that).
  if [ "$arch" = i686 ] && ! "$WH_WINE" --version >/dev/null 2>&1; then
    if [ "${WH_I386_EMULATION:-0}" != 1 ]; then
      echo "wine-env.sh: this machine cannot run the 32-bit Wine loader $WH_WINE (WH_I386_EMULATION=1 tries qemu)" >&2
      return 1
    fi
    local scripts
    scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    if ! bash "$scripts/enable-i386-emulation.sh" >/dev/null; then
      echo "wine-env.sh: this machine cannot run the 32-bit Wine loader $WH_WINE" >&2
      return 1
    fi
    WH_WINE=$scripts/wine32-qemu.sh
    # Read by the tests (through Wine's environment) and by ctest: a few
    # cases check what qemu does instead of what Windows does.
    export WH_UNDER_QEMU=1
  fi
  mkdir -p "$dir" || return 1
  dir=$(cd "$dir" && pwd)
  export WINEPREFIX=$dir/$winarch WINEARCH=$winarch WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  export WH_WINE WH_WINESERVER
  WH_WINE_PIDFILE=$dir/wineserver-$winarch.pid

  # Made and started under a lock: ctest -j runs many wrappers at once.
  (
    flock 9
    local pid
    pid=$(cat "$WH_WINE_PIDFILE" 2>/dev/null)
    if [ -z "$pid" ] || ! grep -qs wineserver "/proc/$pid/cmdline"; then
      setsid "$WH_WINESERVER" -f -p </dev/null >/dev/null 2>&1 9>&- &
      echo $! >"$WH_WINE_PIDFILE"
      # Wine's service processes start with the first program of a server
      # and inherit its pipes: start them here, on /dev/null, or they hold
      # the output pipe of the first test open until the server ends.
      [ -f "$WINEPREFIX/.wh-ready" ] && "$WH_WINE" wineboot </dev/null >/dev/null 2>&1 9>&-
    fi
    if [ ! -f "$WINEPREFIX/.wh-ready" ]; then
      "$WH_WINE" wineboot -i </dev/null >/dev/null 2>&1 9>&-
      "$WH_WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
        /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 9>&-
      "$WH_WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics \
        /t REG_SZ /d null /f </dev/null >/dev/null 2>&1 9>&-
      # reg add writes through the server; it flushes the registry files
      # on its own, so the marker only records that the steps were run.
      touch "$WINEPREFIX/.wh-ready"
    fi
  ) 9>"$dir/wine-$winarch.lock"
}

wh_wine_stop() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  "$WH_WINESERVER" -k 2>/dev/null
  "$WH_WINESERVER" -w 2>/dev/null
  rm -f "$WH_WINE_PIDFILE"
}

if [ "${1:-}" = x86_64 ]; then
  wh_wine_setup x86_64 "${2:-build-win64}/wine"
elif [ "${1:-}" = i686 ]; then
  wh_wine_setup i686 "${2:-build-win32}/wine"
elif [ -n "${1:-}" ] && [ "$1" != --functions ]; then
  echo "wine-env.sh: architecture must be x86_64 or i686" >&2
  false
fi
