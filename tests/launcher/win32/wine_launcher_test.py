#!/usr/bin/python3
"""Runs the Windows launcher under Wine against the Windows tray window.

    wine_launcher_test.py WH100.exe whtray.exe WORK_DIR ARCH

The two programs are of ARCH (i686 or x86_64); the Wine prefix is
WORK_DIR/wineprefix. Exit code 77 when Wine cannot start programs of ARCH
on this machine.

WH_I386_EMULATION=1 runs i686 programs under qemu where the kernel cannot
(scripts/wine32-qemu.sh), in a 32-bit-only prefix WORK_DIR/wineprefix32:
the emulated loader starts no WoW64 prefix.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

VERSION = "10.0.23313.1001"
SHELL_TEXT = ("Shellexe log is returned in write_log because explorer.exe occur the crash at _locking "
              "API in win 8")
LINE = re.compile(r"(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d):(\d{3}) : \[PID:(\d+)\] \[SessionID:(\d+)\] "
                  r"\[ThreadID:(\d+)\] \[([^\]]*)\] \[INFO\] \[wWinMain\] (.*)")

programs = {"WH100.exe": os.path.abspath(sys.argv[1]), "whtray.exe": os.path.abspath(sys.argv[2])}
arch = sys.argv[4]
scripts = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts")
wine64 = "/usr/lib/wine/wine64"


def runs_natively(program):
    try:
        return subprocess.run([program, "--version"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0
    except OSError:  # Exec format error on a kernel without 32-bit support
        return False


emulated = (arch == "i686" and os.environ.get("WH_I386_EMULATION") == "1"
            and not runs_natively("/usr/lib/wine/wine"))
if emulated:
    loader = setup_loader = os.path.normpath(os.path.join(scripts, "wine32-qemu.sh"))
    server = "/usr/lib/wine/wineserver64"
    prefix = os.path.join(os.path.abspath(sys.argv[3]), "wineprefix32")
else:
    # wine64 makes and sets up the prefix (a 64-bit one serves both).
    loader = "wine" if arch == "i686" else wine64
    setup_loader = wine64
    server = "wineserver"
    prefix = os.path.join(os.path.abspath(sys.argv[3]), "wineprefix")
# Emulated programs start and run several times slower.
slow = 4 if emulated else 1
drive = os.path.join(prefix, "drive_c")
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
if emulated:
    env.update(WINEARCH="win32")
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def wine(*args, **kw):
    """Runs a program under Wine and waits for it alone: services the run
    starts (explorer) keep inherited pipes open, so the output goes to files."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.Popen([kw.pop("via", loader), *args], env=kw.pop("run_env", env), cwd=kw.pop("cwd", drive),
                             stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        p.wait(timeout=kw.pop("timeout", 120) * slow)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(p.args, p.returncode, out.read(), err.read())


def host(win_path):
    """Linux path of a C: path of the prefix."""
    return os.path.join(drive, *win_path[3:].split("\\"))


def start_server():
    # One persistent server for the whole run; it stays in the foreground.
    subprocess.Popen([server, "-p", "-f"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
    st = os.stat(prefix)
    socket = os.path.join(env.get("TMPDIR", "/tmp"), f".wine-{os.getuid()}",
                          f"server-{st.st_dev:x}-{st.st_ino:x}", "socket")
    for _ in range(1000):
        if os.path.exists(socket):
            break
        time.sleep(0.01)


def set_up():
    os.makedirs(prefix, exist_ok=True)
    start_server()
    if not os.path.isdir(drive):
        wine("wineboot", "-i", via=setup_loader, cwd=prefix, timeout=300)
    for key, name, kind, value in (("HKCU\\Software\\Wine\\Drivers", "Graphics", "REG_SZ", "null"),
                                   ("HKCU\\Software\\Wine\\WineDbg", "ShowCrashDialog", "REG_DWORD", "0")):
        wine("reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f", via=setup_loader)
    # The desktop process of this session may have started before the null
    # driver was set, and then no window is seen across processes: the
    # tests run in a fresh session.
    subprocess.run([server, "-k"], env=env)
    subprocess.run([server, "-w"], env=env)
    start_server()


def install(win_path, exe="WH100.exe"):
    """Copies a program to win_path (a C: path), with an empty folder around it."""
    folder = os.path.dirname(host(win_path))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shutil.copy(programs[exe], host(win_path))
    return host(win_path)


def read_lines(path):
    """The log file's lines with their ends, as bytes."""
    with open(path, "rb") as f:
        return f.read().splitlines(keepends=True)


def parse(raw):
    """(pid, session, thread, module, text) of one log line, or None."""
    if not raw.endswith(b"\r\n") or b"\n" in raw[:-1] or b"\r" in raw[:-2]:
        return None
    m = LINE.fullmatch(raw[:-2].decode("ascii", "replace"))
    return m and (m.group(8), m.group(9), m.group(10), m.group(11), m.group(12))


def expect_run(path, module, texts, what):
    """The log file holds exactly texts as one run's lines."""
    lines = read_lines(path) if check(os.path.exists(path), f"{what}: log file {os.path.basename(path)}") else []
    parsed = [parse(raw) for raw in lines]
    check(all(parsed), f"{what}: every line has the line format and ends in CR LF")
    parsed = [p for p in parsed if p]
    check([p[4] for p in parsed] == texts, f"{what}: lines {[p[4] for p in parsed]}")
    check(all(p[3] == module for p in parsed), f"{what}: module field {module}")
    check(len({p[:3] for p in parsed}) == 1, f"{what}: one process and thread in every line")


class Tray:
    """whtray.exe in the background; its record of messages is a file."""

    def __init__(self, name, *args):
        self.record = f"C:\\Tray\\{name}.txt"
        os.makedirs(host("C:\\Tray"), exist_ok=True)
        if os.path.exists(host(self.record)):
            os.unlink(host(self.record))
        self.proc = subprocess.Popen([loader, host("C:\\Tray\\whtray.exe"), "--record", self.record, *args],
                                     env=env, cwd=host("C:\\Tray"), stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        ready = self.proc.stdout.readline().strip()
        if ready != "ready":
            raise RuntimeError(f"whtray did not start: {ready!r}")

    def messages(self):
        with open(host(self.record)) as f:
            return [line.strip() for line in f]

    def app_messages(self):
        return [m for m in self.messages() if m.startswith("message 0x") and int(m.split()[1], 16) >= 0x8000]

    def end(self):
        try:
            self.proc.wait(timeout=30 * slow)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        return self.proc.returncode


def start_end():
    return [f"start, Version : {VERSION}!!!", f"end, Version : {VERSION}!!!"]


def test_runs():
    """A 32-bit program Wine cannot start still exits 0: the tray's usage
    error (exit code 2) shows that programs of this build really run."""
    os.makedirs(host("C:\\Tray"), exist_ok=True)
    shutil.copy(programs["whtray.exe"], host("C:\\Tray\\whtray.exe"))
    r = wine(host("C:\\Tray\\whtray.exe"), "--bad")
    return r.returncode == 2 and b"usage: whtray" in r.stderr


def test_no_tray():
    exe = install("C:\\App\\WH100.exe")
    r = wine(exe)
    check(r.returncode == 0, "no tray: exit code 0")
    expect_run(host("C:\\App\\WHLog\\WH100.01"), "WH100.exe", start_end(), "no tray")


def test_answers():
    # Its low 32 bits are 0: an i686 answer of 0; an x86_64 answer the log
    # shows whole.
    big = 0x100000000
    cases = [(0, None), (1, "1"), (-1, "-1"), (0x7FFFFFFF, "2147483647"),
             (big, None if arch == "i686" else "4294967296")]
    for answer, shown in cases:
        exe = install("C:\\App\\WH100.exe")
        tray = Tray(f"answer{answer}", "--answer", str(answer), "--count", "1")
        r = wine(exe)
        tray.end()
        what = f"answer {answer:#x}"
        check(r.returncode == 0, f"{what}: exit code 0")
        check(tray.app_messages() == ["message 0x80FF wParam 0 lParam 0x203"],
              f"{what}: the tray got 0x80FF with wParam 0 and lParam 0x203 once ({tray.app_messages()})")
        texts = ["start, Version : 10.0.23313.1001!!!", "SendMessage WM_TRAY_NOTIFY to CLASS_WHTRAY"]
        lines = [parse(raw) for raw in read_lines(host("C:\\App\\WHLog\\WH100.01"))]
        if shown is not None:
            fail = [p[4] for p in lines if p and p[4].startswith("Fail")]
            check(len(fail) == 1 and re.fullmatch(rf"Fail to SendMessage nRet : {re.escape(shown)}, LastEr : \d+",
                                                  fail[0]) is not None, f"{what}: failure line {fail}")
            texts += fail[:1]
        texts.append(f"end, Version : {VERSION}!!!")
        expect_run(host("C:\\App\\WHLog\\WH100.01"), "WH100.exe", texts, what)


def test_names():
    appdata = [d for d in (os.path.join(drive, "users", u, "AppData", "Roaming")
                           for u in os.listdir(os.path.join(drive, "users"))) if os.path.isdir(d)]
    check(len(appdata) == 1, "one user application-data folder in the prefix")
    roaming = appdata[0] if appdata else drive
    cases = [
        # (program path, module field, log file as a C: path or under the application-data folder)
        ("C:\\App\\Bin\\WH100ZEVadaRiv.exe", "WH100ZEVadaRiv.exe", "C:\\App\\WHLog\\WH100ZEVadaRiv.01"),
        ("C:\\App\\Bin\\whzevadariv.exe", "whzevadariv.exe", "C:\\App\\Bin\\WHLog\\whzevadariv.01"),
        ("C:\\App\\Bin\\ZEVadaRiv", "ZEVadaRiv", "C:\\App\\WHLog\\ZEVadaRiv.01"),
        ("C:\\App\\vozove.EXE", "vozove.EXE", "APPDATA\\Wardhound\\WHLog\\vozove.01"),
        ("C:\\App\\VOZOVEX64.exe", "VOZOVEX64.exe", "APPDATA\\Wardhound\\WHLog\\VOZOVEX64.01"),
        ("C:\\App\\VOZove.exe.exe", "VOZove.exe.exe", "C:\\App\\WHLog\\VOZove.exe.01"),
        # A base name too long for the 260 units of the mutex name: the name
        # is cut, the program runs.
        ("C:\\L\\" + "a" * 245 + ".exe", "a" * 245 + ".exe", "C:\\L\\WHLog\\" + "a" * 245 + ".01"),
    ]
    for program, module, log in cases:
        shutil.rmtree(os.path.join(roaming, "Wardhound"), ignore_errors=True)
        shutil.rmtree(host("C:\\App"), ignore_errors=True)
        exe = install(program)
        label = module if len(module) < 40 else module[:8] + "..."
        r = wine(exe)
        path = os.path.join(roaming, *log.split("\\")[1:]) if log.startswith("APPDATA") else host(log)
        check(r.returncode == 0, f"{label}: exit code 0")
        expect_run(path, module, start_end(), label)

    # ShellExe: the fixed debugger text stands in for every file line.
    shutil.rmtree(host("C:\\App"), ignore_errors=True)
    exe = install("C:\\App\\WH100ShellExe.exe")
    traced = dict(env, WINEDEBUG="-all,warn+seh")
    r = wine(exe, run_env=traced)
    shown = [m.group(1) for m in re.finditer(r'warn:seh:OutputDebugStringA "(.*)"', r.stderr.decode("ascii", "replace"))]
    check(r.returncode == 0, "ShellExe: exit code 0")
    check(not os.path.exists(host("C:\\App\\WHLog")), "ShellExe: no log folder")
    check(len(shown) == 4 and shown[1] == shown[3] == SHELL_TEXT and shown[0].endswith(
        f"[WH100ShellExe.exe] [INFO] [wWinMain] start, Version : {VERSION}!!!\\n") and "end, Version" in shown[2],
        f"ShellExe: debugger output is each line followed by the fixed text ({shown})")


def test_mutex_wait():
    exe = install("C:\\App\\WH100.exe")
    release = "C:\\Tray\\release"
    if os.path.exists(host(release)):
        os.unlink(host(release))
    holder = Tray("holder", "--hold", "Global\\WH100_WH100_LOG_1", "--release-on", release, "--count", "1")
    launcher = subprocess.Popen([loader, exe], env=env, cwd=drive, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    # While the other process holds the mutex the launcher writes nothing
    # and sends nothing: it waits at its first line.
    time.sleep(3 * slow)
    log = host("C:\\App\\WHLog\\WH100.01")
    check(launcher.poll() is None, "held mutex: the launcher waits")
    check(not os.path.exists(log) or not read_lines(log), "held mutex: no line written while held")
    check(holder.app_messages() == [], "held mutex: nothing sent while held")
    open(host(release), "w").close()
    rc = launcher.wait(timeout=60 * slow)
    holder.end()
    check(rc == 0, "held mutex: exit code 0 after the release")
    msgs = [m for m in holder.messages() if m == "mutex released" or m.startswith("message 0x80FF")]
    check(msgs == ["mutex released", "message 0x80FF wParam 0 lParam 0x203"],
          f"held mutex: the message comes after the release ({msgs})")
    expect_run(log, "WH100.exe", [start_end()[0], "SendMessage WM_TRAY_NOTIFY to CLASS_WHTRAY", start_end()[1]],
               "held mutex")


def test_rotation():
    for size, rotates in ((5000000, False), (5000001, True)):
        exe = install("C:\\App\\WH100.exe")
        folder = host("C:\\App\\WHLog")
        os.makedirs(folder)
        with open(os.path.join(folder, "WH100.01"), "wb") as f:
            f.write(b"x" * size)
        for n in range(2, 6):
            with open(os.path.join(folder, f"WH100.{n:02d}"), "wb") as f:
                f.write(f"old {n}\n".encode())
        wine(exe)
        got = {}
        for n in range(1, 7):
            p = os.path.join(folder, f"WH100.{n:02d}")
            if os.path.exists(p):
                with open(p, "rb") as f:
                    got[n] = f.read()
        what = f"log of {size} bytes"
        if rotates:
            check(sorted(got) == [1, 2, 3, 4, 5], f"{what}: five files")
            check(got.get(2) == b"x" * size and got.get(3) == b"old 2\n" and got.get(4) == b"old 3\n"
                  and got.get(5) == b"old 4\n", f"{what}: shifted by one, the oldest deleted")
            expect_run(os.path.join(folder, "WH100.01"), "WH100.exe", start_end(), what)
        else:
            # Not past the limit at the first line: it is appended, and the
            # second line finds the file past it and shifts the set.
            first = got.get(2, b"")
            check(first[:size] == b"x" * size and [p and p[4] for p in map(parse, first[size:].splitlines(True))]
                  == start_end()[:1], f"{what}: the start line appended to it, then shifted to .02")
            check(got.get(3) == b"old 2\n" and got.get(5) == b"old 4\n", f"{what}: the older files shifted once")
            expect_run(os.path.join(folder, "WH100.01"), "WH100.exe", start_end()[1:], what)


def main():
    if arch not in ("i686", "x86_64"):
        print(f"architecture must be i686 or x86_64, not {arch!r}")
        return 2
    for path in programs.values():
        if not os.path.exists(path):
            print(f"missing {path}")
            return 1
    if emulated and subprocess.run(["bash", os.path.join(scripts, "enable-i386-emulation.sh")],
                                   stdout=subprocess.DEVNULL).returncode != 0:
        print("*** WH_I386_EMULATION=1 but the i386 emulation cannot be set up", flush=True)
        return 1
    set_up()
    try:
        if not test_runs():
            print(f"*** launcher Wine tests NOT RUN: Wine cannot start {arch} programs on this machine"
                  " (whtray.exe did not run)", flush=True)
            return 77
        for test in (test_no_tray, test_answers, test_names, test_mutex_wait, test_rotation):
            print(f"== {test.__name__}", flush=True)
            try:
                test()
            except Exception as e:  # one broken case must not hide the others
                check(False, f"{test.__name__} raised {e!r}")
    finally:
        subprocess.run([server, "-k"], env=env)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
