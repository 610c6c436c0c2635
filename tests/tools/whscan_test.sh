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
echo "whscan: all checks passed"
