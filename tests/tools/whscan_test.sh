#!/bin/bash
# The whscan host end to end: model conversion, loading failures, the line
# and JSON formats, by path against by descriptor, one thread against
# several. usage: whscan_test.sh WHSCAN WHDEMO_MODEL SAMPLES
set -euo pipefail
whscan=$1 demo=$2 samples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
log=(--log-dir "$work/logs")

"$demo" "$work/m" >/dev/null
# A model folder that does not load: exit status 1, nothing scanned.
mkdir "$work/empty"
set +e
"$whscan" "${log[@]}" scan --model "$work/empty" "$samples" >"$work/out" 2>"$work/err"
rc=$?
set -e
[ "$rc" = 1 ] || fail "missing model: exit $rc"
[ ! -s "$work/out" ] || fail "missing model: output written"
set +e
"$whscan" "${log[@]}" scan --model "$work/m/encrypted" "$samples" >/dev/null 2>&1
rc=$?
set -e
[ "$rc" = 1 ] || fail "container read as plain: exit $rc"
# Bad arguments: exit status 2; help: 0.
for args in "--bogus" "scan" "scan --model"; do
  set +e
  # shellcheck disable=SC2086
  "$whscan" $args >/dev/null 2>&1
  rc=$?
  set -e
  [ "$rc" = 2 ] || fail "bad arguments '$args': exit $rc"
done
"$whscan" --help >/dev/null || fail "help: exit $?"

# Conversion both ways gives back the plain model byte for byte.
"$whscan" "${log[@]}" decrypt "$work/m/encrypted/aaaX002.whm" "$work/back" || fail "decrypt"
cmp -s "$work/back" "$work/m/plain/aaaX002.whm" || fail "decrypted model differs"
"$whscan" "${log[@]}" encrypt "$work/back" "$work/again" || fail "encrypt"
if "$whscan" "${log[@]}" decrypt "$work/back" "$work/x" 2>/dev/null; then fail "decrypting a plain file succeeded"; fi

# A corpus: the samples, a text file and an empty file.
mkdir "$work/corpus"
cp -r "$samples"/. "$work/corpus/"
echo "not a PE file" >"$work/corpus/zz-text.exe"
: >"$work/corpus/zz-empty.exe"

"$whscan" "${log[@]}" scan --model "$work/m/plain" "$work/corpus" >"$work/plain1" 2>"$work/sum1"
"$whscan" "${log[@]}" scan --model "$work/m/encrypted" --encrypted --by-handle -j 3 "$work/corpus" \
  >"$work/handle3" 2>/dev/null
cmp -s "$work/plain1" "$work/handle3" || { diff "$work/plain1" "$work/handle3"; fail "by handle on 3 threads differs"; }
grep -q "files: .* analysed" "$work/sum1" || fail "no summary"
! grep -q $'\r' "$work/sum1" || fail "progress shown while piped"

/usr/bin/python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
lines = open(f"{work}/plain1").read().splitlines()
rows = {l.split("\t")[0].rsplit("/", 1)[-1]: l.split("\t")[1:] for l in lines}
assert all(len(v) == 3 for v in rows.values()), lines
assert rows["zz-text.exe"] == ["1", "-", "-"], rows["zz-text.exe"]
assert rows["zz-empty.exe"] == ["-1", "-", "-"], rows["zz-empty.exe"]
scored = [v for v in rows.values() if v[0] == "0"]
assert scored, "no file scored"
for status, score, secdir in scored:
    assert 0.0 <= float(score) <= 1.0 and secdir in ("0", "1", "-1"), (score, secdir)
PY

"$whscan" "${log[@]}" scan --model "$work/m/plain" --json "$work/corpus" >"$work/json" 2>/dev/null
/usr/bin/python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
text = {l.split("\t")[0]: l.split("\t")[1:] for l in open(f"{work}/plain1").read().splitlines()}
for line in open(f"{work}/json"):
    o = json.loads(line)
    status, score, secdir = text[o["path"]]
    assert o["status"] == int(status), o
    if status == "0":
        assert abs(o["score"] - float(score)) < 1e-6 and o["security_dir"] == int(secdir), o
    else:
        assert o["score"] is None and o["security_dir"] is None, o
PY

# Runs whscan with a time limit; sets rc.
run() {
  set +e
  timeout 60 "$whscan" "$@"
  rc=$?
  set -e
}

# Special files: given by name they answer as files that cannot be analysed
# (nothing blocks, by path or by descriptor); inside a folder they are
# skipped and reported, and the exit status says so.
mkdir "$work/special"
mkfifo "$work/special/fifo"
/usr/bin/python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$work/special/sock"
cp "$samples"/*.exe "$work/special/" 2>/dev/null || true
for mode in "" --by-handle; do
  run "${log[@]}" scan --model "$work/m/plain" $mode "$work/special/fifo" /dev/zero "$work/special/sock" \
    >"$work/sp.out" 2>"$work/sp.err"
  [ "$rc" = 0 ] || fail "special files by name ($mode): exit $rc"
  [ "$(cut -f2 "$work/sp.out" | sort -u)" = "-1" ] || fail "special files ($mode): $(cat "$work/sp.out")"
  [ "$(wc -l <"$work/sp.out")" = 3 ] || fail "special files ($mode): $(cat "$work/sp.out")"
  run "${log[@]}" scan --model "$work/m/plain" $mode "$work/special" >"$work/sp.out" 2>"$work/sp.err"
  [ "$rc" = 3 ] || fail "folder with special files ($mode): exit $rc"
  grep -q "special/fifo: not a regular file, skipped" "$work/sp.err" || fail "fifo not reported: $(cat "$work/sp.err")"
  grep -q "special/sock: not a regular file, skipped" "$work/sp.err" || fail "socket not reported"
  grep -q "files: .* 2 skipped" "$work/sp.err" || fail "skipped not counted: $(cat "$work/sp.err")"
  ! grep -q "fifo\|sock" "$work/sp.out" || fail "special file scanned"
done

# A conversion whose destination is not a plain file (a device node, a
# FIFO, a socket) fails at once, writes nothing and deletes nothing; a FIFO
# as source does not block it.
nodes=(fifo sock)
if [ "$(id -u)" = 0 ]; then
  mknod "$work/special/null-node" c 1 3
  mknod "$work/special/full-node" c 1 7
  mknod "$work/special/zero-node" c 1 5
  nodes+=(null-node full-node zero-node)
else
  echo "NOTE: not root: no device nodes, their conversion cases are left out"
fi
echo "plain text, not a container" >"$work/not-a-container"
for node in "${nodes[@]}"; do
  before=$(stat -c '%F %t %T' "$work/special/$node")
  for args in "decrypt $work/not-a-container" "decrypt $work/m/encrypted/aaaX002.whm" "encrypt $work/m/plain/aaaX002.whm"; do
    # shellcheck disable=SC2086
    run "${log[@]}" $args "$work/special/$node" 2>/dev/null
    [ "$rc" = 1 ] || fail "$args to $node: exit $rc"
    [ "$(stat -c '%F %t %T' "$work/special/$node" 2>&1)" = "$before" ] || fail "$args to $node: the node changed or went"
  done
done
for args in "decrypt $work/special/fifo $work/out.fifo" "encrypt $work/special/fifo $work/out.fifo"; do
  # shellcheck disable=SC2086
  run "${log[@]}" $args 2>/dev/null
  [ "$rc" = 1 ] || fail "$args: exit $rc"
done

# A path that does not exist and a folder that cannot be read: the rest is
# scanned, each is reported, and the exit status is 3.
run "${log[@]}" scan --model "$work/m/plain" "$work/corpus/zz-text.exe" "$work/nowhere" >"$work/o" 2>"$work/e"
[ "$rc" = 3 ] || fail "missing path: exit $rc"
[ "$(wc -l <"$work/o")" = 1 ] || fail "missing path: the rest not scanned"
grep -q "nowhere: no such file or folder, skipped" "$work/e" || fail "missing path not reported"
chmod 755 "$work"
mkdir -p "$work/locked/open" "$work/locked/shut" "$work/nobody-logs"
chmod 777 "$work/nobody-logs"
cp "$work/corpus/zz-text.exe" "$work/locked/open/"
cp "$work/corpus/zz-text.exe" "$work/locked/shut/"
chmod -R a+rX "$work/m" "$work/locked"
chmod 700 "$work/locked/shut"
set +e
setpriv --reuid=65534 --regid=65534 --clear-groups "$whscan" --log-dir "$work/nobody-logs" scan \
  --model "$work/m/plain" "$work/locked" >"$work/o" 2>"$work/e"
rc=$?
set -e
[ "$rc" = 3 ] || fail "unreadable folder: exit $rc ($(cat "$work/e"))"
grep -q "locked/shut: Permission denied, skipped" "$work/e" || fail "unreadable folder not reported: $(cat "$work/e")"
grep -q "locked/open/zz-text.exe" "$work/o" || fail "readable part not scanned"

# Output that cannot be written: a message and exit status 4, whether
# standard output is closed, the disk is full or the pipe is broken.
run "${log[@]}" scan --model "$work/m/plain" "$work/corpus" >&- 2>"$work/e"
[ "$rc" = 4 ] || fail "closed output: exit $rc"
[ "$(cat "$work/e")" = "whscan: writing the results failed: standard output is closed" ] ||
  fail "closed output: $(cat "$work/e")"
run "${log[@]}" scan --model "$work/m/plain" "$work/corpus" >/dev/full 2>"$work/e"
[ "$rc" = 4 ] || fail "full disk: exit $rc"
set +e
(trap '' PIPE; "$whscan" "${log[@]}" scan --model "$work/m/plain" "$work/corpus" "$work/corpus" 2>"$work/e" | true)
set -e
grep -q "writing the results failed: Broken pipe" "$work/e" || fail "broken pipe: $(cat "$work/e")"

# Standard input closed (a daemon, "<&-"): descriptor 0 is free, and no file
# the library or the host opens may take it, since it reads as the NULL
# handle. Scans by path and by descriptor and the conversions work as usual.
for mode in "" --by-handle; do
  run "${log[@]}" scan --model "$work/m/plain" $mode "$work/corpus" <&- >"$work/o" 2>"$work/e"
  [ "$rc" = 0 ] || fail "standard input closed ($mode): exit $rc ($(cat "$work/e"))"
  cmp -s "$work/plain1" "$work/o" || { diff "$work/plain1" "$work/o"; fail "standard input closed ($mode) differs"; }
done
run "${log[@]}" encrypt "$work/back" "$work/sealed0" <&- 2>"$work/e"
[ "$rc" = 0 ] || fail "encryption with standard input closed: exit $rc ($(cat "$work/e"))"
run "${log[@]}" decrypt "$work/sealed0" "$work/back0" <&- 2>"$work/e"
[ "$rc" = 0 ] || fail "decryption with standard input closed: exit $rc ($(cat "$work/e"))"
cmp -s "$work/back0" "$work/m/plain/aaaX002.whm" || fail "standard input closed: the round trip differs"

# An empty folder: nothing to scan, exit status 2.
mkdir "$work/nothing"
run "${log[@]}" scan --model "$work/m/plain" "$work/nothing" >"$work/o" 2>"$work/e"
[ "$rc" = 2 ] || fail "empty folder: exit $rc"
[ ! -s "$work/o" ] || fail "empty folder: output written"
[ "$(cat "$work/e")" = "whscan: nothing to scan" ] || fail "empty folder: $(cat "$work/e")"

# Names in messages are escaped as in the results, so that a line break in
# a name forges no line: a skipped entry, a model folder that does not load,
# a conversion that fails.
mkdir "$work/broken"
mkfifo "$work/broken/fi"$'\n'"fo"
cp "$work/corpus/zz-text.exe" "$work/broken/"
run "${log[@]}" scan --model "$work/m/plain" "$work/broken" >"$work/o" 2>"$work/e"
[ "$rc" = 3 ] || fail "skipped FIFO with a line break: exit $rc"
[ "$(grep -c . "$work/e")" = 2 ] || fail "skipped FIFO with a line break: $(cat "$work/e")"
grep -qxF "whscan: $work/broken/fi\nfo: not a regular file, skipped" "$work/e" ||
  fail "skipped FIFO with a line break: $(cat "$work/e")"
mkdir "$work/bad"$'\n'"model"
run "${log[@]}" scan --model "$work/bad"$'\n'"model" "$work/corpus" >"$work/o" 2>"$work/e"
[ "$rc" = 1 ] || fail "model folder with a line break: exit $rc"
[ "$(cat "$work/e")" = "whscan: the model folder $work/bad\nmodel did not load (see the log)" ] ||
  fail "model folder with a line break: $(cat "$work/e")"
for op in encrypt decrypt; do
  run "${log[@]}" $op "$work/no"$'\n'"such" "$work/x-$op" 2>"$work/e"
  [ "$rc" = 1 ] || fail "$op of a name with a line break: exit $rc"
  what=encryption; [ $op = decrypt ] && what=decryption
  [ "$(cat "$work/e")" = "whscan: $what of $work/no\nsuch failed (see the log)" ] ||
    fail "$op of a name with a line break: $(cat "$work/e")"
done

# "--" ends the options: a name beginning with "-" is a path after it.
cp "$work/corpus/zz-text.exe" "$work/corpus/-dash.exe"
(cd "$work/corpus" && "$whscan" "${log[@]}" scan --model "$work/m/plain" -- -dash.exe >"$work/o" 2>/dev/null)
[ "$(cut -f1,2 "$work/o")" = "-dash.exe"$'\t'"1" ] || fail "after --: $(cat "$work/o")"
rm "$work/corpus/-dash.exe"

# Names holding any byte: every output line is one record. Tab-separated
# lines escape backslash and control bytes; JSON escapes a byte that is not
# UTF-8 as \udcHH.
mkdir "$work/names"
/usr/bin/python3 - "$work/names" "$work/corpus/zz-text.exe" <<'PY'
import os, shutil, sys
d = os.fsencode(sys.argv[1])
for name in [b"tab\there.exe", b"cr\rlf\nend.exe", b"latin1-\xe9\xff\x80.exe", b"utf8-\xc3\xa9.exe",
             b"back\\slash\x7f\x01.exe", b"quote\".exe"]:
    shutil.copyfile(sys.argv[2], os.path.join(d, name))
PY
run "${log[@]}" scan --model "$work/m/plain" "$work/names" >"$work/n.tsv" 2>/dev/null
[ "$rc" = 0 ] || fail "names: exit $rc"
run "${log[@]}" scan --model "$work/m/plain" --json "$work/names" >"$work/n.json" 2>/dev/null
/usr/bin/python3 - "$work" <<'PY'
import json, os, re, sys
work = sys.argv[1]
names = sorted(os.listdir(os.fsencode(f"{work}/names")))
tsv = open(f"{work}/n.tsv", "rb").read().split(b"\n")[:-1]
assert len(tsv) == len(names), tsv
def unescape(b):
    return re.sub(rb"\\(x[0-9a-f]{2}|.)", lambda m: {b"t": b"\t", b"n": b"\n", b"r": b"\r", b"\\": b"\\"}.get(
        m.group(1), bytes([int(m.group(1)[1:], 16)]) if m.group(1)[:1] == b"x" else None), b)
got = []
for line in tsv:
    fields = line.split(b"\t")
    assert len(fields) == 4 and fields[1:] == [b"1", b"-", b"-"], line
    assert not re.search(rb"[\x00-\x1f\x7f]", fields[0]), line
    got.append(os.path.basename(unescape(fields[0])))
assert sorted(got) == names, (got, names)
lines = open(f"{work}/n.json", "rb").read().split(b"\n")[:-1]
assert len(lines) == len(names)
got = []
for raw in lines:
    raw.decode("utf-8")  # strict: the line is UTF-8
    o = json.loads(raw)
    got.append(os.path.basename(o["path"].encode("utf-8", "surrogateescape")))
assert sorted(got) == names, (got, names)
PY
echo "whscan: all checks passed"
