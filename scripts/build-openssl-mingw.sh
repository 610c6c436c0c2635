#!/bin/bash
# Builds OpenSSL's libcrypto, static, for mingw-w64 from Debian's own source
# package (the version of the Linux libssl-dev, with Debian's patches), and
# installs it (headers and lib/libcrypto.a) into the cache:
#   ${WH_CACHE_DIR:-$HOME/.cache/whmlscan}/openssl-<version>-<arch>-<key>
# The Windows test programs take their reference ARIA from it, as the Linux
# ones take it from libssl-dev. The key covers the source version, the
# options and the compiler. Prints the prefix as its last line.
# Usage: scripts/build-openssl-mingw.sh x86_64|i686   (JOBS=3 by default)
set -euo pipefail
. "$(dirname "$0")/mingw-common.sh"
wh_mingw_arch "${1:-}"
jobs=${JOBS:-3}

wh_apt_install dpkg-dev perl make libssl-dev "g++-mingw-w64-${WH_ARCH/_/-}-posix"

# libssl-dev's own source version first. A mirror may lack the sources of a
# security update (the .dsc of bookworm-security); then the newest older
# Debian source apt can fetch is built instead, and this says so.
want=$(dpkg-query -W -f='${source:Version}' libssl-dev)
# wh_openssl_versions: want, then the older source versions apt knows of
# (none before deb-src is on).
wh_openssl_versions() {
  versions=("$want")
  local v
  while read -r v; do
    if dpkg --compare-versions "$v" lt "$want"; then versions+=("$v"); fi
  done < <(apt-cache showsrc openssl 2>/dev/null | sed -n 's/^Version: //p' | sort -ruV)
}
wh_openssl_versions

if [ "$WH_ARCH" = x86_64 ]; then target=mingw64; else target=mingw; fi
# Only libcrypto is built and installed (3.0 has no no-apps), without the
# parts a test never calls. No assembler: the C code is enough for the tests
# and builds in less time.
options=(
  "$target" --cross-compile-prefix="$WH_TRIPLE-" --release
  no-shared no-module no-dso no-engine no-asm no-tests
  no-ui-console no-autoload-config
)
# wh_openssl_prefix version: the cache prefix of that source version.
wh_openssl_prefix() {
  local up=${1%%-*}; up=${up#*:}
  echo "$WH_CACHE/openssl-$up-$WH_ARCH-$(wh_key "$1" "${options[*]}" "$(wh_compiler_id)")"
}
# wh_openssl_done: prints the newest complete prefix, if any.
wh_openssl_done() {
  local v p
  for v in "${versions[@]}"; do
    p=$(wh_openssl_prefix "$v")
    if [ -f "$p/.complete" ]; then
      [ "$v" = "$want" ] || echo "*** OpenSSL for $WH_ARCH is built from Debian's source $v, not $want (libssl-dev's)" >&2
      echo "$p"; return 0
    fi
  done
  return 1
}
wh_openssl_done && exit 0

exec 9>"$WH_CACHE/openssl-$WH_ARCH.lock"
flock 9
wh_openssl_done && exit 0

srcver=
if wh_debian_source openssl "$want" "$WH_CACHE/src/openssl-$want"; then
  srcver=$want
else
  echo "*** Debian's source of openssl $want cannot be fetched here" >&2
  wh_openssl_versions
  for v in "${versions[@]:1}"; do
    if wh_debian_source openssl "$v" "$WH_CACHE/src/openssl-$v"; then srcver=$v; break; fi
    echo "*** Debian's source of openssl $v cannot be fetched here" >&2
  done
fi
if [ -z "$srcver" ]; then echo "no Debian source of openssl can be fetched" >&2; exit 1; fi
[ "$srcver" = "$want" ] || echo "*** building OpenSSL from Debian's source $srcver, not $want (libssl-dev's)" >&2
src=$WH_CACHE/src/openssl-$srcver
prefix=$(wh_openssl_prefix "$srcver")
key=${prefix##*-}

# OpenSSL builds in a folder of its own, outside the shared source tree.
mkdir -p "$WH_CACHE/build"
build=$WH_CACHE/build/openssl-$WH_ARCH-$key
log=$build.log
rm -rf "$build" "$prefix"
mkdir -p "$build"
start=$(date +%s)
# The -posix compilers, as for the project itself (the prefix adds the
# triplet to CC).
{ (cd "$build" && CC=gcc-posix CXX=g++-posix perl "$src/Configure" "${options[@]}" \
     --prefix="$prefix" --libdir=lib) &&
  make -C "$build" -j"$jobs" build_generated &&
  make -C "$build" -j"$jobs" libcrypto.a; } >"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
mkdir -p "$prefix/lib" "$prefix/include/openssl"
cp "$build/libcrypto.a" "$prefix/lib/"
cp "$src"/include/openssl/*.h "$build"/include/openssl/*.h "$prefix/include/openssl/"
echo "OpenSSL $srcver for $WH_ARCH built in $(( $(date +%s) - start )) s" >&2
rm -rf "$build"
touch "$prefix/.complete"
echo "$prefix"
