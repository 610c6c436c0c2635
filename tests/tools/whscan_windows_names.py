#!/usr/bin/python3
"""whscan.exe under Wine with names outside ASCII, against the Linux whscan.

Files named "café.dll" (held by code page 1252), "한글.dll" (not held by it)
and "plain.dll", given by name, by a folder walk and by handle, each with a
"/"-style and a "Z:\\"-style path, must each get the status, score and
security-directory state the Linux whscan gives the same file, under their
real names in UTF-8. The detailed log shows which road each took: the
library's narrow call under the code-page name, or the mapping handle. A
file whose name the code page cannot hold and that cannot be mapped is
reported as not analysed, exit status 3.

usage: whscan_windows_names.py HOST_WHSCAN HOST_MODEL SAMPLES OUT TARGET EMULATOR...
"""
import json
import os
import shutil
import subprocess
import sys

host_whscan, host_model, samples, out, target = sys.argv[1:6]
emulator = sys.argv[6:]


def fail(message):
    sys.exit(f"FAIL: {message}")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def basename(path):
    return path.replace("\\", "/").rsplit("/", 1)[-1]


shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
subprocess.run([host_model, f"{out}/model"], check=True, stdout=subprocess.DEVNULL)
names = f"{out}/names"
os.makedirs(names)
# Different contents, so that a name read as another file shows.
sources = {"café.dll": "sample32.dll", "한글.dll": "sample64.dll", "plain.dll": "app64.exe"}
for name, source in sources.items():
    shutil.copyfile(f"{samples}/{source}", f"{names}/{name}")
# Outside the code page and no mapping (an empty file has none).
unmappable = f"{out}/unmappable"
os.makedirs(unmappable)
open(f"{unmappable}/빈.dll", "wb").close()
open(f"{unmappable}/empty.dll", "wb").close()
# A model folder the code page holds, and one it does not.
shutil.copytree(f"{out}/model/plain", f"{out}/modèle")
shutil.copytree(f"{out}/model/plain", f"{out}/모델")


def results(stdout):
    """file name -> (status, score, security_dir), from JSON lines."""
    got = {}
    for line in stdout.decode("utf-8").splitlines():
        o = json.loads(line)
        got[o["path"]] = (o["status"], o["score"], o["security_dir"])
    return got


linux = subprocess.run([host_whscan, "--log-dir", f"{out}/linux-logs", "scan", "--model", f"{out}/model/plain",
                        "--json", "--no-progress", names], capture_output=True)
if linux.returncode != 0:
    fail(f"Linux whscan: {linux.returncode} {linux.stderr!r}")
expected = {basename(p): r for p, r in results(linux.stdout).items()}
if sorted(expected) != sorted(sources) or any(r[0] != 0 for r in expected.values()):
    fail(f"Linux whscan did not score the three files: {expected}")

# Wine reads its command line in the locale's character set: UTF-8 here.
env = dict(os.environ, LC_ALL="C.UTF-8", WH_WINE_NO_MARKER="1")
log_dir = f"{out}/logs"


def whscan_exe(*args):
    return subprocess.run(emulator + [target, "--log-dir", windows_path(log_dir), "--detail", *args],
                          capture_output=True, env=env)


def scan(model, *args):
    return whscan_exe("scan", "--model", model, "--json", "--no-progress", *args)


plain_model, sealed_model = windows_path(f"{out}/model/plain"), windows_path(f"{out}/model/encrypted")
unix_names, win_names = names, windows_path(names)
runs = {
    "by name, Z:\\ paths": ([plain_model], [f"{win_names}\\{n}" for n in sources]),
    "by name, / paths": ([plain_model], [f"{unix_names}/{n}" for n in sources]),
    "folder walk, Z:\\ path": ([plain_model], [win_names]),
    "folder walk, / path": ([plain_model], [unix_names]),
    "by handle, Z:\\ folder": ([sealed_model, "--encrypted", "--by-handle"], [win_names]),
    "by handle, / names": ([sealed_model, "--encrypted", "--by-handle"], [f"{unix_names}/{n}" for n in sources]),
    "model folder held by the code page": ([windows_path(f"{out}/modèle")], [win_names]),
}
for what, (model, paths) in runs.items():
    run = scan(*model, *paths)
    if run.returncode != 0:
        fail(f"{what}: exit {run.returncode}: {run.stderr!r}, standard output {run.stdout[-2000:]!r}")
    got = results(run.stdout)
    by_name = {basename(p): r for p, r in got.items()}
    if by_name != expected:
        fail(f"{what}: {by_name}\n  Linux: {expected}")
    # The real name as given, or the folder given and the name found.
    if paths[0] == unix_names:
        wanted = {f"{unix_names}\\{n}" for n in sources}
    elif paths[0] == win_names:
        wanted = {f"{win_names}\\{n}" for n in sources}
    else:
        wanted = set(paths)
    if set(got) != wanted:
        fail(f"{what}: names {sorted(got)}, wanted {sorted(wanted)}")
    print(f"{what}: the Linux answers under the real names")

# The road each file took, from the detailed log (code page 1252, Wine's
# default for this locale): café.dll by its code-page name, 한글.dll through
# its mapping handle under a stand-in name, never by path.
log = open(f"{log_dir}/whscan.01", "rb").read()
by_file = b"[CWHAvStaticMLAnalysisCore::GetStaticMLAnalysisByFile] start, "
by_handle = b"[CWHAvStaticMLAnalysisCore::GetStaticMLAnalysisByHandle] start, "
for wanted in [by_file + win_names.encode() + b"\\caf\xe9.dll!!!",
               by_handle + win_names.encode() + b"\\??.dll!!!",
               by_file + win_names.encode() + b"\\plain.dll!!!"]:
    if wanted not in log:
        fail(f"the log lacks {wanted!r}")
if by_file + win_names.encode() + b"\\??.dll" in log:
    fail("a name outside the code page was analysed by path")
print("café.dll by its code-page name, 한글.dll through its mapping handle")

# No mapping for a name outside the code page: reported, not analysed,
# exit status 3; the other empty file answers -1, as on Linux.
run = scan(plain_model, windows_path(unmappable))
shown = windows_path(unmappable).replace("\\", "\\\\")
report = f"whscan: {shown}\\\\빈.dll: its name is outside the ANSI code page and it cannot be mapped, not analysed"
stderr = run.stderr.decode("utf-8").replace("\r", "")
if run.returncode != 3 or report not in stderr.splitlines():
    fail(f"unmappable: exit {run.returncode}: {stderr!r}")
if results(run.stdout) != {windows_path(unmappable) + "\\empty.dll": (-1, None, None)}:
    fail(f"unmappable: {run.stdout!r}")
print("an unmappable name outside the code page: reported, exit 3")

# A model folder the code page cannot hold cannot be given to the library.
run = scan(windows_path(f"{out}/모델"), win_names)
stderr = run.stderr.decode("utf-8").replace("\r", "")
if run.returncode != 1 or "the name is outside the ANSI code page" not in stderr or run.stdout:
    fail(f"model folder outside the code page: exit {run.returncode}: {stderr!r}")
print("a model folder outside the code page: exit 1")
