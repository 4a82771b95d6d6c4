#!/usr/bin/env bash
# somnilumina-sim --record: the recording is every sample of the sensor as the script gives
# it, from t = 0 to the end; the transcript, the log and the devices file are byte for byte
# those of the same night without it (every scenario, against its expected files); a file that
# exists is refused and left as it was; a recording that cannot be written whole is said once,
# ends on its last whole line, and the night goes on to its end (exit 1).
#
# usage: record_test.sh PATH_TO_SOMNILUMINA_SIM SCENARIO_DIR
set -u
sim=${1:?usage: record_test.sh SIM SCENARIO_DIR}
scenarios=${2:?usage: record_test.sh SIM SCENARIO_DIR}
work=$(mktemp -d "${TMPDIR:-/tmp}/somni-sim-record.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# Every scenario with --record: its outputs as expected and as without the recording.
expected_kept=0
for script in "$scenarios"/scripts/*.script; do
  name=$(basename "$script" .script)
  [[ -f $scenarios/expected/$name.out ]] || continue
  for mode in plain recorded; do
    mkdir -p "$work/$name/$mode"
    extra=()
    [[ $mode == recorded ]] && extra=(--record "$work/$name/rec.txt")
    # The transcript by its checksum: the whole night's is 70 MB.
    "$sim" --script "$script" --devices "$work/$name/$mode/devices" --log-dir "$work/$name/$mode" \
      "${extra[@]}" 2> "$work/$name/$mode/stderr" | md5sum > "$work/$name/$mode/transcript"
    echo "${PIPESTATUS[0]}" > "$work/$name/$mode/code"
  done
  for file in transcript stderr code somni.out devices; do
    [[ ! -e $work/$name/plain/$file && ! -e $work/$name/recorded/$file ]] && continue
    cmp -s "$work/$name/plain/$file" "$work/$name/recorded/$file" ||
      fail "$name: $file differs with --record"
  done
  # The expected files of the scenarios that this plain run reproduces (some are run with more
  # than a script, by their own tests).
  if cmp -s "$work/$name/plain/somni.out" "$scenarios/expected/$name.out" &&
    cmp -s "$work/$name/plain/devices" "$scenarios/expected/$name.devices"; then
    ((expected_kept++))
    cmp -s "$work/$name/recorded/somni.out" "$scenarios/expected/$name.out" ||
      fail "$name: somni.out with --record is not expected/$name.out"
    cmp -s "$work/$name/recorded/devices" "$scenarios/expected/$name.devices" ||
      fail "$name: the devices file with --record is not expected/$name.devices"
  fi
  head -1 "$work/$name/rec.txt" | grep -Eq '^# start [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{2}$' ||
    fail "$name: the recording's first line is '$(head -1 "$work/$name/rec.txt")'"
done

[[ $expected_kept -ge 10 ]] || fail "only $expected_kept scenarios reproduced their expected files"

# The sensor of a script, sample for sample: steady, alternating, a recording, then 0.
mkdir -p "$work/model"
printf '1\n2\n3\n4\n5\n' > "$work/model/values.txt"
cat > "$work/model/night.script" <<'SCRIPT'
start 23:59:58.50
sensor 0 steady 120
sensor 10 alternate 80 140
sensor 20 file values.txt
sensor 30.005 value 0
at 0 key space
at 0 key space
at 1 button 0.2
end 40
SCRIPT
"$sim" --script "$work/model/night.script" --log-dir "$work/model" \
  --record "$work/model/rec.txt" > /dev/null 2>&1 || fail "the model night: exit $?"
{
  echo "# start 23:59:58.50"
  for ((n = 0; n < 1000; n++)); do echo 120; done
  for ((n = 1000; n < 2000; n++)); do (((n - 1000) % 2 == 0)) && echo 80 || echo 140; done
  printf '1\n2\n3\n4\n5\n'
  # The file's end reads 0, and so does the sensor from 30.005 s (sample 3001) on.
  for ((n = 2005; n < 3001; n++)); do echo 0; done
} > "$work/model/want_start.txt"
want_lines=$(wc -l < "$work/model/want_start.txt")
head -n "$want_lines" "$work/model/rec.txt" | cmp -s - "$work/model/want_start.txt" ||
  fail "the model night's recording differs from its script's sensor: $(head -n "$want_lines" "$work/model/rec.txt" | diff - "$work/model/want_start.txt" | head -5)"
# Every sample to the end of the run (40 s and the last pass's read): 4001 or more, all 0 after.
samples=$(($(wc -l < "$work/model/rec.txt") - 1))
[[ $samples -ge 4001 && $samples -le 4003 ]] || fail "the model night recorded $samples samples, not 4001 to 4003"
tail -n +"$((want_lines + 1))" "$work/model/rec.txt" | grep -qv '^0$' && fail "samples after 30 s are not all 0"

# Goggles unplugged from 5 s to 8 s: the recording reads 0 then, as the recorder writes it,
# and the devices file is the same as without the recording.
mkdir -p "$work/unplug/plain" "$work/unplug/rec"
cat > "$work/unplug/night.script" <<'SCRIPT'
sensor 0 alternate 100 110
at 0 key space
at 0 key space
at 1 button 0.2
at 5 goggles unplug
at 8 goggles plug
end 12
SCRIPT
for mode in plain rec; do
  extra=()
  [[ $mode == rec ]] && extra=(--record "$work/unplug/rec.txt")
  "$sim" --script "$work/unplug/night.script" --log-dir "$work/unplug/$mode" \
    --devices "$work/unplug/$mode/devices" "${extra[@]}" > "$work/unplug/$mode/transcript" 2>&1
done
for file in transcript devices somni.out; do
  cmp -s "$work/unplug/plain/$file" "$work/unplug/rec/$file" || fail "unplugged goggles: $file differs with --record"
done
{
  echo "# start 22:00:00.00"
  for ((n = 0; n <= 1200; n++)); do
    if ((n >= 500 && n < 800)); then echo 0; elif ((n % 2 == 0)); then echo 100; else echo 110; fi
  done
} > "$work/unplug/want.txt"
head -n "$(wc -l < "$work/unplug/want.txt")" "$work/unplug/rec.txt" | cmp -s - "$work/unplug/want.txt" ||
  fail "unplugged goggles: the recording is not the sensor with 0 while unplugged: $(head -n 1202 "$work/unplug/rec.txt" | diff - "$work/unplug/want.txt" | head -4)"

# Seeded faults of the devices (the goggles unplugged and back among them): the same outputs.
for seed in 1 3; do
  mkdir -p "$work/seed$seed/plain" "$work/seed$seed/rec"
  for mode in plain rec; do
    extra=()
    [[ $mode == rec ]] && extra=(--record "$work/seed$seed/rec.txt")
    "$sim" --script "$scenarios/scripts/rem_cycle.script" --seed "$seed" --faults goggles,sound,port \
      --log-dir "$work/seed$seed/$mode" --devices "$work/seed$seed/$mode/devices" "${extra[@]}" \
      > "$work/seed$seed/$mode/transcript" 2>&1
  done
  for file in transcript devices somni.out; do
    cmp -s "$work/seed$seed/plain/$file" "$work/seed$seed/rec/$file" || fail "--seed $seed: $file differs with --record"
  done
  grep -q 'goggles unplug' "$work/seed$seed/plain/devices" || fail "--seed $seed unplugs no goggles: choose another seed"
done

# A file that exists is refused before the night, and left as it was.
echo "mine" > "$work/model/taken.txt"
"$sim" --script "$work/model/night.script" --log-dir "$work/model" --record "$work/model/taken.txt" \
  > /dev/null 2> "$work/err"
code=$?
[[ $code -eq 2 ]] || fail "--record on an existing file: exit $code, not 2"
grep -q "cannot create '.*taken.txt': File exists" "$work/err" || fail "existing file: stderr '$(cat "$work/err")'"
[[ $(cat "$work/model/taken.txt") == mine ]] || fail "the existing file was changed"

# A size limit the recording reaches (the log and the devices file stay under it, the
# transcript goes to a device): said once, whole lines kept, the night to its end as without it.
mkdir -p "$work/limit/plain" "$work/limit/cut"
"$sim" --script "$work/model/night.script" --log-dir "$work/limit/plain" \
  --devices "$work/limit/plain/devices" > /dev/null 2>&1
(
  ulimit -f 4 # 4 blocks of 512 bytes: five seconds of samples
  "$sim" --script "$work/model/night.script" --log-dir "$work/limit/cut" \
    --devices "$work/limit/cut/devices" --record "$work/limit/rec.txt" > /dev/null \
    2> "$work/limit/err"
  echo $? > "$work/limit/code"
)
[[ $(cat "$work/limit/code") -eq 1 ]] || fail "a recording over the size limit: exit $(cat "$work/limit/code"), not 1"
[[ $(wc -l < "$work/limit/err") -eq 1 ]] && grep -q "writing '.*rec.txt' failed (File too large): the recording stops at its last whole line" "$work/limit/err" ||
  fail "the failed recording is not said once: '$(cat "$work/limit/err")'"
[[ -s $work/limit/rec.txt && $(tail -c 1 "$work/limit/rec.txt" | od -An -c | tr -d ' ') == '\n' ]] ||
  fail "the cut recording does not end on a whole line"
head -n "$(wc -l < "$work/limit/rec.txt")" "$work/model/rec.txt" | cmp -s - "$work/limit/rec.txt" ||
  fail "the cut recording is not the start of the whole one"
cmp -s "$work/limit/plain/somni.out" "$work/limit/cut/somni.out" &&
  cmp -s "$work/limit/plain/devices" "$work/limit/cut/devices" ||
  fail "the night with a failed recording did not go on to its end as without it"

[[ $status -eq 0 ]] && echo "PASS: --record"
exit $status
