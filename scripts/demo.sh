#!/bin/bash
# The main job: build the library, its host, the demo-model trainer and the
# sample PE files, train the demo model (synthetic data: it detects
# nothing), then scan the samples with it, plain and from the container.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The target list is read whole: grep -q on a pipe would end it early and,
# under pipefail, fail the test with the SIGPIPE of its writer.
help=$(cmake --build build --target help)
if ! grep -q wh_pe_samples <<<"$help"; then
  echo "demo: the sample PE files cannot be built here (no cross compiler?); run scripts/install-deps.sh" >&2
  exit 1
fi
cmake --build build -j"$(nproc)" --target whscan whdemo-model wh_pe_samples

out=build/demo
rm -rf "$out"
mkdir -p "$out"
./build/tools/whdemo/whdemo-model "$out/model"
samples=build/samples
if [ -z "$(find "$samples" -type f -name '*.exe' 2>/dev/null)" ]; then
  echo "demo: no sample PE files in $samples" >&2
  exit 1
fi

echo "--- scan of $samples with the plain demo model (path, status, score, security directory)"
./build/tools/whscan/whscan --log-dir "$out/logs" scan --model "$out/model/plain" --threads 2 "$samples"
echo "--- the same, model read from the container, by descriptor, as JSON lines"
./build/tools/whscan/whscan --log-dir "$out/logs" scan --model "$out/model/encrypted" --encrypted \
  --by-handle --json "$samples"
echo "--- log: $out/logs/whscan.01 ($(wc -l <"$out/logs/whscan.01") lines)"
