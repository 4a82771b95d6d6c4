#!/usr/bin/env bash
# somnilumina-sim with a script whose third line is wrong: the message names the file and the
# line, the exit code is 2, and no log is written.
set -u
sim=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'start 22:00:00.00\nat 1 key space\nat 2 key F13\n' >"$dir/night.txt"
cd "$dir"
"$sim" --script night.txt >out.txt 2>err.txt
rc=$?
fail=0
[ "$rc" -eq 2 ] || { echo "exit code $rc, expected 2"; fail=1; }
grep -q "^night.txt:3: unknown key 'F13'" err.txt || { echo "message: $(cat err.txt)"; fail=1; }
[ ! -e somni.out ] || { echo "a log was written"; fail=1; }
"$sim" --script missing.txt >/dev/null 2>err2.txt
rc=$?
[ "$rc" -eq 2 ] || { echo "missing script: exit code $rc"; fail=1; }
grep -q "missing.txt" err2.txt || { echo "missing script message: $(cat err2.txt)"; fail=1; }
exit $fail
