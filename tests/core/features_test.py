"""The engine's 30 features of real PE files, position by position, against
pefile.

usage: features_test.py FEATURE_DUMP SAMPLE_FOLDER
"""
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_features  # noqa: E402

NAMES = ["dlls", "names", "entry", "size", "resources", "directories", "code", "init", "uninit", "sections"] + [
    f"{s}.{v}" for s in ("data", "rsrc", "text") for v in ("entropy", "raw", "pointer", "virtual")] + [
    "kernel32", "user32", "advapi32", "ole32", "comctl32", "shlwapi", "wininet", "sockets"]


def main():
    dump, folder = sys.argv[1], sys.argv[2]
    files = sorted(os.path.join(root, f) for root, _, fs in os.walk(folder) for f in fs
                   if f.lower().endswith((".exe", ".dll")))
    if not files:
        print(f"no sample PE files in {folder}")
        return 1
    out = subprocess.run([dump] + files, check=True, capture_output=True, text=True).stdout
    failures = 0
    checked = 0
    for line in out.splitlines():
        cols = line.split("\t")
        path, status = cols[0], int(cols[1])
        if status != 0:
            print(f"skip {os.path.basename(path)}: status {status}")
            continue
        engine = [pe_features.f32(float(x)) for x in cols[2:]]
        expected = pe_features.features(path)
        checked += 1
        for pos, (got, want) in enumerate(zip(engine, expected)):
            # Entropies: single-precision sums in the engine, double here.
            tol = 1e-4 if pos in (10, 14, 18) else 0.0
            same = got == want or (math.isfinite(want) and abs(got - want) <= tol)
            if not same:
                failures += 1
                print(f"FAIL {os.path.basename(path)} position {pos} ({NAMES[pos]}): engine {got}, pefile {want}")
        if len(engine) != 30:
            failures += 1
            print(f"FAIL {path}: {len(engine)} features")
    print(f"{checked} files checked, {failures} differences")
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
