"""What a user would otherwise script: the same 30 features with pefile,
scored with the same model through cv2. Prints files per second.

usage: pefile_bench.py MODEL_FOLDER CORPUS_FOLDER [SECONDS]
"""
import os
import sys
import time

import cv2
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "core"))
import pe_features  # noqa: E402


def main():
    model = cv2.ml.RTrees_load(os.path.join(sys.argv[1], "aaaX002.whm"))
    corpus = sys.argv[2]
    budget = float(sys.argv[3]) if len(sys.argv) > 3 else 5.0
    files = sorted(os.path.join(r, f) for r, _, fs in os.walk(corpus) for f in fs)
    done = 0
    start = time.perf_counter()
    while time.perf_counter() - start < budget:
        for path in files:
            try:
                row = np.array([pe_features.features(path)], dtype=np.float32)
                model.predict(row)
            except Exception:  # not a PE image: counted as scanned, as the engine's status 1
                pass
            done += 1
    elapsed = time.perf_counter() - start
    print(f"pefile+cv2: {done} files in {elapsed:.2f} s: {done / elapsed:.1f} files/s (1 thread)")


if __name__ == "__main__":
    main()
