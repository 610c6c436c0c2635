#!/bin/bash
# One run of the scanning figures: the floor, the engine on 1 to 4 threads
# and the pefile + cv2 script, on the same corpus with the same model.
# usage: bench/core/run_bench.sh [CORPUS] (default: build/samples)
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j4 --target wh_scan_bench whdemo-model
corpus=${1:-build/samples}
model=$(mktemp -d)
trap 'rm -rf "$model"' EXIT
./build/tools/whdemo/whdemo-model "$model" >/dev/null
WH_BENCH_CORPUS="$corpus" WH_BENCH_MODEL="$model/plain" ./build/bench/wh_scan_bench --benchmark_min_time=2
/usr/bin/python3 bench/core/pefile_bench.py "$model/plain" "$corpus" 5
