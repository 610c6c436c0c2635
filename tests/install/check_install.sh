#!/bin/bash
# Install the built library into a scratch prefix, then build and run a C
# host against it twice: through find_package and through pkg-config.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$CMAKE" --install "$WH_BUILD_DIR" --prefix "$work/prefix" >/dev/null
libdir=$(dirname "$(find "$work/prefix" -name 'libwhmlscan.so' | head -1)")

"$CMAKE" -S "$WH_SOURCE_DIR/tests/install" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
"$CMAKE" --build "$work/cmake-build" >/dev/null
mkdir -p "$work/logs1"
LD_LIBRARY_PATH="$libdir" "$work/cmake-build/c_host" "$work/logs1"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
cc -Wall -Wextra -Werror -std=c99 -o "$work/c_host_pc" "$WH_SOURCE_DIR/tests/install/c_host.c" \
   $(pkg-config --cflags --libs whmlscan)
mkdir -p "$work/logs2"
LD_LIBRARY_PATH="$libdir" "$work/c_host_pc" "$work/logs2"
echo "install check passed"
