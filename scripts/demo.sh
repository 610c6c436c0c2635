#!/bin/bash
# The main job: build the library and its host, then run the host.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target whscan
logdir=$(mktemp -d)
./build/tools/whscan/whscan --log-dir "$logdir" --log-name whscan --module whscan
echo "--- $logdir/whscan.01"
cat "$logdir/whscan.01"
