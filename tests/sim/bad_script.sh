#!/usr/bin/env bash
# somnilumina-sim on bad input: a script whose third line is wrong (the message names the file
# and the line, the exit code is 2, no log is written); a missing script; and input files that
# are no regular files (a directory, a device, a FIFO without a writer, an unreadable file) as
# --script, as --sensor-file and on a script's sensor line: each a "somnilumina-sim: FILE: what
# is wrong" and exit code 2 at once, never a wait. A script's bytes reach the terminal escaped.
set -u
sim=$1
dir=$(mktemp -d)
trap 'chmod -R u+rwx "$dir"; rm -rf "$dir"' EXIT
printf 'start 22:00:00.00\nat 1 key space\nat 2 key F13\n' >"$dir/night.txt"
cd "$dir"
"$sim" --script night.txt >out.txt 2>err.txt
rc=$?
fail=0
[ "$rc" -eq 2 ] || { echo "exit code $rc, expected 2"; fail=1; }
grep -q "^somnilumina-sim: night.txt:3: unknown key 'F13'" err.txt || { echo "message: $(cat err.txt)"; fail=1; }
[ ! -e somni.out ] || { echo "a log was written"; fail=1; }
"$sim" --script missing.txt >/dev/null 2>err2.txt
rc=$?
[ "$rc" -eq 2 ] || { echo "missing script: exit code $rc"; fail=1; }
grep -q "^somnilumina-sim: missing.txt: cannot open: No such file" err2.txt || { echo "missing script message: $(cat err2.txt)"; fail=1; }

# Each run must end by itself within 10 s (a FIFO must not be waited on).
expect_refused() {  # WHAT PATTERN ARGS...
  local what=$1 pattern=$2; shift 2
  timeout 10 "$sim" "$@" >/dev/null 2>err.txt
  local rc=$?
  if [ "$rc" -ne 2 ]; then echo "$what: exit code $rc, expected 2 ($(cat err.txt))"; fail=1; fi
  if ! grep -q -- "$pattern" err.txt; then echo "$what: message '$(cat err.txt)'"; fail=1; fi
  if [ -e somni.out ]; then echo "$what: a log was written"; fail=1; rm -f somni.out; fi
}
mkdir folder
mkfifo fifo
printf '110\n' >locked.txt
chmod 000 locked.txt
printf 'at 0 key space\nat 0 key space\nend 5\n' >short.txt
bad=("folder:is a directory" "/dev/zero:is a device" "fifo:is a FIFO")
# The owner's permissions do not stop root.
[ "$(id -u)" -ne 0 ] && bad+=("locked.txt:cannot open: Permission denied")
for entry in "${bad[@]}"; do
  file=${entry%%:*} what=${entry#*:}
  expect_refused "--script $file" "^somnilumina-sim: $file: $what" --script "$file"
  expect_refused "--sensor-file $file" "^somnilumina-sim: $file: $what" --script short.txt --sensor-file "$file"
  printf 'sensor 0 file %s\nend 5\n' "$(realpath -s "$file")" >uses.txt
  expect_refused "sensor line naming $file" "^somnilumina-sim: uses.txt:1: $(realpath -s "$file"): $what" --script uses.txt
done

# A recording's bad line is named by its file and line, with the script's line before it.
printf '# 22:30:00.00\n110\n11x\n' >trace.txt
printf 'sensor 0 file trace.txt\nsensor 3 file trace.txt\nend 5\n' >uses.txt
expect_refused "bad recording line" "^somnilumina-sim: uses.txt:1: trace.txt:3: not a sensor value" --script uses.txt
expect_refused "bad --sensor-file line" "^somnilumina-sim: trace.txt:3: not a sensor value" \
  --script short.txt --sensor-file trace.txt

# Escape and control bytes of a script never reach the terminal raw.
printf 'at 1 key \033[2J\001\n' >escape.txt
"$sim" --script escape.txt >/dev/null 2>err.txt
rc=$?
[ "$rc" -eq 2 ] || { echo "escape script: exit code $rc"; fail=1; }
if LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' err.txt; then echo "raw control bytes in the message"; fail=1; fi
grep -qF "escape.txt:1: unknown key '\\x1B[2J\\x01'" err.txt || { echo "escape message: $(cat -v err.txt)"; fail=1; }

# A good recording with the recorder's comment line runs; the comment is no sample: the first
# pass reads sample 1, the recording's second value.
printf '# 22:30:00.00\n120\n121\n' >good.txt
timeout 10 "$sim" --script short.txt --sensor-file good.txt >out.txt 2>err.txt
rc=$?
[ "$rc" -eq 0 ] || { echo "good recording: exit code $rc ($(cat err.txt))"; fail=1; }
first=$(grep -a -m1 -E '^  .* 22: 0: 0' out.txt | tr -d '\r')
[ "${first:0:5}" = "  121" ] || { echo "good recording: first status line '$first'"; fail=1; }
exit $fail
