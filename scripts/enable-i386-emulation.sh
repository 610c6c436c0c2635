#!/bin/bash
# Makes the x86 Wine loader usable on this machine; idempotent and quiet
# when there is nothing to do.
#   scripts/enable-i386-emulation.sh
# Exit 0: the kernel runs 32-bit programs itself, or scripts/wine32-qemu.sh
# runs the loader under qemu (it prints "qemu" then). Exit 1 with a message
# when neither works. Needs root (package install, namespaces).
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/mingw-common.sh"
wine32=/usr/lib/wine/wine

fail() { echo "enable-i386-emulation.sh: $*" >&2; exit 1; }

[ -x "$wine32" ] || fail "$wine32 missing (package wine32:i386)"
"$wine32" --version >/dev/null 2>&1 && exit 0

emu=${WH_CACHE_DIR:-$HOME/.cache/whmlscan}/i386-emu
mkdir -p "$emu" || fail "cannot make $emu"
(
  flock 9
  if [ ! -x /usr/bin/qemu-i386-static ] || ! command -v gcc >/dev/null; then
    wh_apt_install qemu-user-static gcc || fail "cannot install qemu-user-static"
  fi
  [ -x /usr/bin/qemu-i386-static ] || fail "/usr/bin/qemu-i386-static missing"
  # qemu passes the original argv[0] on only when called by this name.
  ln -sfn /usr/bin/qemu-i386-static "$emu/i386-binfmt-P"
  so=$emu/lib/i386-linux-gnu/wh-i386-shim.so stub=$emu/lib/x86_64-linux-gnu/wh-i386-shim.so
  if [ ! -f "$so" ] || [ "$here/wine-i386-shim.c" -nt "$so" ]; then
    libc32=/lib/i386-linux-gnu/libc.so.6
    [ -f "$libc32" ] || fail "$libc32 missing (package libc6:i386)"
    mkdir -p "${so%/*}" "${stub%/*}"
    gcc -m32 -O2 -fPIC -shared -nostdlib -o "$so.tmp" "$here/wine-i386-shim.c" "$libc32" \
      && mv "$so.tmp" "$so" || fail "cannot build the 32-bit shim"
    echo 'int wh_i386_shim_stub;' | gcc -x c -O2 -fPIC -shared -o "$stub.tmp" - \
      && mv "$stub.tmp" "$stub" || fail "cannot build the 64-bit stub"
  fi
) 9>"$emu/.lock" || exit 1

out=$("$here/wine32-qemu.sh" --version 2>&1) \
  || fail "the x86 Wine loader does not run under qemu either: $out" \
          "(needs user namespaces and a binfmt_misc per namespace, Linux 6.7+)"
echo qemu
