"""The engine's features of real PE files, position by position, against
pefile: the 30 of model version 2, then the 79 of model version 1 with API
lists chosen to meet the samples' imports.

usage: features_test.py FEATURE_DUMP SAMPLE_FOLDER
"""
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_features  # noqa: E402

NAMES_V2 = ["dlls", "names", "entry", "size", "resources", "directories", "code", "init", "uninit", "sections"] + [
    f"{s}.{v}" for s in ("data", "rsrc", "text") for v in ("entropy", "raw", "pointer", "virtual")] + [
    "kernel32", "user32", "advapi32", "ole32", "comctl32", "shlwapi", "wininet", "sockets"]
NAMES_V1 = ["alert", "dlls", "entry", "size", "reserved", "directories"] + [
    f"{s}.entropy" for s in ("data", "rdata", "reloc", "rsrc", "text")] + [
    "sections", "code", "data.raw", "headers", "init", "text.raw", "uninit"] + [
    f"mal[{k}]" for k in range(40)] + ["malcount"] + [f"benign[{k}]" for k in range(20)]

# Substring patterns, case-sensitive.
ALERT = [b"Proc", b"Virtual", b"Critical", b"str", b"Library", b"Tls", b"Exception"]
# Whole names in any case; GetProcAddress twice (a file imports it once, so
# only the first entry is hit), Sleep in both lists (Malicious wins), and
# filler that no sample imports. The longest name sets the parser's limit
# (16 + 10), which drops SetUnhandledExceptionFilter (27 characters).
MAL = [b"GetProcAddress", b"LoadLibraryA", b"VirtualProtect", b"virtualquery", b"IsDBCSLeadByteEx",
       b"MESSAGEBOXA", b"GetProcAddress", b"Sleep", b"WriteFile", b"exit"] + [
    b"MalFiller%02d" % k for k in range(30)]
BENIGN = [b"Sleep", b"GetLastError", b"malloc", b"free", b"strlen", b"GETDC", b"GetTickCount", b"realloc"] + [
    b"BenFiller%02d" % k for k in range(12)]


def compare(out, expected_of, names, entropy_positions):
    failures = checked = 0
    for line in out.splitlines():
        cols = line.split("\t")
        path, status = cols[0], int(cols[1])
        if status != 0:
            print(f"skip {os.path.basename(path)}: status {status}")
            continue
        engine = [pe_features.f32(float(x)) for x in cols[2:]]
        expected = expected_of(path)
        checked += 1
        for pos, (got, want) in enumerate(zip(engine, expected)):
            # Entropies: single-precision sums in the engine, double here.
            tol = 1e-4 if pos in entropy_positions else 0.0
            same = got == want or (math.isfinite(want) and abs(got - want) <= tol)
            if not same:
                failures += 1
                print(f"FAIL {os.path.basename(path)} position {pos} ({names[pos]}): engine {got}, pefile {want}")
        if len(engine) != len(names) or len(expected) != len(names):
            failures += 1
            print(f"FAIL {path}: {len(engine)} features, pefile {len(expected)}")
    return checked, failures


def write_list(path, names):
    with open(path, "wb") as f:
        f.write(b"# API list\r\n\r\n" + b"".join(b"  " + n + b" \r\n" for n in names))


def main():
    dump, folder = sys.argv[1], sys.argv[2]
    files = sorted(os.path.join(root, f) for root, _, fs in os.walk(folder) for f in fs
                   if f.lower().endswith((".exe", ".dll")))
    if not files:
        print(f"no sample PE files in {folder}")
        return 1
    out = subprocess.run([dump] + files, check=True, capture_output=True, text=True).stdout
    checked, failures = compare(out, pe_features.features, NAMES_V2, (10, 14, 18))
    print(f"30 features: {checked} files checked, {failures} differences")

    with tempfile.TemporaryDirectory() as lists:
        paths = [os.path.join(lists, n) for n in ("alert", "benign", "mal")]
        for p, names in zip(paths, (ALERT, BENIGN, MAL)):
            write_list(p, names)
        alert, benign, mal = (pe_features.read_list(p) for p in paths)
        out = subprocess.run([dump, "--v1"] + paths + files, check=True, capture_output=True, text=True).stdout
    checked1, failures1 = compare(out, lambda p: pe_features.features_v1(p, alert, benign, mal), NAMES_V1,
                                  range(6, 11))
    print(f"79 features: {checked1} files checked, {failures1} differences")
    hits = [sum(pe_features.features_v1(p, alert, benign, mal)[18:]) for p in files]
    if not all(hits):
        failures1 += 1
        print("FAIL: a sample meets no list name; the lists no longer test the matching")
    return 1 if failures or failures1 or checked == 0 or checked1 == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
