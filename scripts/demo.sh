#!/bin/bash
# The main job: build the library, its host, the demo-model trainer and the
# sample PE files, train the demo model (synthetic data: it detects
# nothing), then scan the samples with it, plain and from the container.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(whscan whdemo-model)
if cmake --build build --target help | grep -q wh_pe_samples; then targets+=(wh_pe_samples); fi
cmake --build build -j"$(nproc)" --target "${targets[@]}"

out=build/demo
rm -rf "$out"
mkdir -p "$out"
./build/tools/whdemo/whdemo-model "$out/model"
samples=build/samples
[ -d "$samples" ] || samples=build/tools

echo "--- scan of $samples with the plain demo model (path, status, score, security directory)"
./build/tools/whscan/whscan --log-dir "$out/logs" scan --model "$out/model/plain" --threads 2 "$samples"
echo "--- the same, model read from the container, by descriptor, as JSON lines"
./build/tools/whscan/whscan --log-dir "$out/logs" scan --model "$out/model/encrypted" --encrypted \
  --by-handle --json "$samples"
echo "--- log: $out/logs/whscan.01 ($(wc -l <"$out/logs/whscan.01") lines)"
