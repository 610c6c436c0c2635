#!/bin/bash
# Runs the x86 Wine loader on a kernel that cannot execute 32-bit code:
#   scripts/wine32-qemu.sh [wine arguments...]
# The loader and every 32-bit process it starts run under qemu user-mode
# emulation, registered in a private binfmt_misc of a new user and mount
# namespace (Linux 6.7 and later), so the rest of the machine is unchanged:
# 64-bit Wine elsewhere keeps failing fast on 32-bit programs instead of
# emulating them. scripts/enable-i386-emulation.sh prepares what this needs.
# Run as root: the namespace maps the caller to root, and Wine finds its
# server by user id.
emu=${WH_CACHE_DIR:-$HOME/.cache/whmlscan}/i386-emu
# $LIB is expanded by each loader: the 64-bit processes (wineserver) load
# an empty stub instead of complaining about the 32-bit library.
export LD_PRELOAD="$emu/\$LIB/wh-i386-shim.so${LD_PRELOAD:+ $LD_PRELOAD}"
exec unshare --user --map-root-user --mount -- /bin/bash -c '
  emu=$1; shift
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || exit 126
  # ELF, 32-bit, little-endian, executable or shared object, machine 386.
  # P: qemu gets the original argv[0]; F: the interpreter is opened now.
  printf "%s" ":qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:$emu/i386-binfmt-P:PF" \
    >/proc/sys/fs/binfmt_misc/register || exit 126
  exec /usr/lib/wine/wine "$@"' wine32-qemu "$emu" "$@"
