#!/bin/bash
# Builds everything and runs all tests: a normal build, then the tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, then a clang
# build of the tests. Warnings in our own code are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWHMLSCAN_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest -j"$jobs" --output-on-failure --timeout 600)

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DWHMLSCAN_SANITIZE=ON -DWHMLSCAN_WERROR=ON \
  -DWHMLSCAN_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest -j"$jobs" --output-on-failure --timeout 900 -E '^install\.')

cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWHMLSCAN_WERROR=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DWHMLSCAN_BUILD_BENCH=OFF >/dev/null
cmake --build build-clang -j"$jobs"
(cd build-clang && ctest -j"$jobs" --output-on-failure --timeout 600 -E '^install\.')
