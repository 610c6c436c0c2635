#!/bin/bash
# Builds OpenCV core and ml, static, for mingw-w64 from Debian's own source
# package (the version of the Linux libopencv-core-dev, with Debian's
# patches), and installs it into a cache outside the clone:
#   ${WH_CACHE_DIR:-$HOME/.cache/whmlscan}/opencv-<version>-<arch>-<key>
# The key covers the flags, the toolchain file and the compiler, so a machine
# builds each once. Prints the prefix as its last line.
# Usage: scripts/build-opencv-mingw.sh x86_64|i686   (JOBS=3 by default)
set -euo pipefail
. "$(dirname "$0")/mingw-common.sh"
wh_mingw_arch "${1:-}"
jobs=${JOBS:-3}

wh_apt_install dpkg-dev cmake ninja-build libopencv-core-dev libz-mingw-w64-dev \
  "g++-mingw-w64-${WH_ARCH/_/-}-posix"

# Debian's source version of the Linux build, e.g. 4.6.0+dfsg-12.
srcver=$(dpkg-query -W -f='${source:Version}' libopencv-core-dev)
upver=${srcver%%-*}; upver=${upver#*:}

flags=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF -DBUILD_LIST=core,ml
  -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF
  -DBUILD_opencv_apps=OFF -DBUILD_JAVA=OFF -DBUILD_opencv_python2=OFF
  -DBUILD_opencv_python3=OFF -DBUILD_opencv_js=OFF
  -DBUILD_ZLIB=OFF -DWITH_ZLIB=ON
  -DWITH_IPP=OFF -DBUILD_IPP_IW=OFF -DWITH_OPENCL=OFF -DWITH_TBB=OFF -DWITH_OPENMP=OFF
  -DWITH_PTHREADS_PF=OFF -DWITH_EIGEN=OFF -DWITH_LAPACK=OFF -DWITH_ITT=OFF
  -DWITH_CUDA=OFF -DWITH_VA=OFF -DWITH_VA_INTEL=OFF -DWITH_OPENVX=OFF -DWITH_HALIDE=OFF
  -DWITH_PROTOBUF=OFF -DWITH_ADE=OFF -DWITH_QUIRC=OFF -DWITH_DIRECTX=OFF
  -DWITH_WIN32UI=OFF -DWITH_GTK=OFF -DWITH_QT=OFF -DWITH_VTK=OFF
  -DWITH_JPEG=OFF -DWITH_PNG=OFF -DWITH_TIFF=OFF -DWITH_WEBP=OFF -DWITH_OPENJPEG=OFF
  -DWITH_JASPER=OFF -DWITH_OPENEXR=OFF -DWITH_GDAL=OFF -DWITH_GDCM=OFF -DWITH_IMGCODEC_HDR=OFF
  -DWITH_IMGCODEC_SUNRASTER=OFF -DWITH_IMGCODEC_PXM=OFF -DWITH_IMGCODEC_PFM=OFF
  -DWITH_FFMPEG=OFF -DWITH_GSTREAMER=OFF -DWITH_MSMF=OFF -DWITH_DSHOW=OFF
  -DWITH_V4L=OFF -DWITH_1394=OFF -DWITH_OBSENSOR=OFF
  -DCPU_DISPATCH=
  -DOPENCV_GENERATE_PKGCONFIG=OFF -DINSTALL_CREATE_DISTRIB=OFF
)
# Debian's amd64 baseline, so both builds run the same code paths; no
# run-time dispatch (it only adds build time for this use).
if [ "$WH_ARCH" = x86_64 ]; then
  flags+=(-DCPU_BASELINE=SSE2 -DCPU_BASELINE_DISABLE=SSE3)
else
  flags+=(-DCPU_BASELINE=SSE2)
fi
key=$(wh_key "$srcver" "${flags[*]}" "$(wh_compiler_id)" "$(sha256sum < "$WH_TOOLCHAIN")")
prefix=$WH_CACHE/opencv-$upver-$WH_ARCH-$key
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

exec 9>"$WH_CACHE/opencv-$WH_ARCH.lock"
flock 9
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

# The source tree, shared by both architectures.
src=$WH_CACHE/src/opencv-$srcver
wh_debian_source opencv "$srcver" "$src"

mkdir -p "$WH_CACHE/build"
build=$WH_CACHE/build/opencv-$WH_ARCH-$key
rm -rf "$build" "$prefix"
start=$(date +%s)
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$WH_TOOLCHAIN" \
  -DCMAKE_INSTALL_PREFIX="$prefix" "${flags[@]}" >"$build.log" 2>&1 \
  || { tail -40 "$build.log" >&2; exit 1; }
cmake --build "$build" -j"$jobs" >>"$build.log" 2>&1 || { tail -40 "$build.log" >&2; exit 1; }
cmake --install "$build" >>"$build.log" 2>&1 || { tail -40 "$build.log" >&2; exit 1; }
echo "OpenCV $srcver for $WH_ARCH built in $(( $(date +%s) - start )) s" >&2
rm -rf "$build"
touch "$prefix/.complete"
echo "$prefix"
