#!/bin/bash
# Builds GoogleTest (and GoogleMock), static, for mingw-w64 from Debian's
# googletest sources in /usr/src/googletest, into the same cache as OpenCV:
#   ${WH_CACHE_DIR:-$HOME/.cache/whmlscan}/googletest-<version>-<arch>-<key>
# Prints the prefix as its last line; its lib/cmake/GTest is GTest_DIR.
# Usage: scripts/build-gtest-mingw.sh x86_64|i686   (JOBS=3 by default)
set -euo pipefail
. "$(dirname "$0")/mingw-common.sh"
wh_mingw_arch "${1:-}"
jobs=${JOBS:-3}

wh_apt_install googletest cmake ninja-build "g++-mingw-w64-${WH_ARCH/_/-}-posix"

ver=$(dpkg-query -W -f='${Version}' googletest)
flags=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON
       -Dgtest_disable_pthreads=ON -DINSTALL_GTEST=ON)
key=$(wh_key "$ver" "${flags[*]}" "$(wh_compiler_id)" "$(sha256sum < "$WH_TOOLCHAIN")")
prefix=$WH_CACHE/googletest-${ver%%-*}-$WH_ARCH-$key
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

exec 9>"$WH_CACHE/googletest-$WH_ARCH.lock"
flock 9
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

mkdir -p "$WH_CACHE/build"
build=$WH_CACHE/build/googletest-$WH_ARCH-$key
rm -rf "$build" "$prefix"
log=$build.log
{ cmake -S /usr/src/googletest -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$WH_TOOLCHAIN" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${flags[@]}" &&
  cmake --build "$build" -j"$jobs" &&
  cmake --install "$build"; } >"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
rm -rf "$build"
touch "$prefix/.complete"
echo "$prefix"
