#!/bin/bash
# Builds a libFuzzer target with clang in build-fuzz/ and runs it for a
# bounded time (seconds, default 60) from its committed corpus: the PE
# analyser's ("pe", the default), the signer check's ("sign"), the model-file
# container reader's ("container") or the API-list reader's ("apilist").
# Any crash, leak or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
target=${2:-pe}
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_COMPILER=clang++-14 -DWHMLSCAN_FUZZ=ON -DWHMLSCAN_BUILD_TESTS=OFF \
  -DWHMLSCAN_BUILD_BENCH=OFF -DWHMLSCAN_BUILD_TOOLS=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target wh_${target}_fuzzer

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp fuzz/${target}/corpus/* "$work/"
(cd build-fuzz && ASAN_OPTIONS=detect_leaks=1:allow_user_segv_handler=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ./fuzz/wh_${target}_fuzzer -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$work")
