#!/bin/bash
# Debian packages the build, the tests and the tools need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake pkg-config ca-certificates \
  libopencv-core-dev libopencv-ml-dev \
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev \
  libssl-dev zlib1g-dev osslsigncode \
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 \
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev googletest \
  ninja-build dpkg-dev wine wine64 qemu-user-static \
  clang-14 libclang-rt-14-dev clang-format-14 \
  python3 python3-pefile python3-opencv python3-cryptography openssl \
  imagemagick \
  >/dev/null
