#!/usr/bin/env bash
# somnilumina-check as a program: the check with its input at end of file ends as on q; the
# recorder ends on SIGINT, SIGTERM and SIGHUP with exit 0 and a complete file (the start line,
# the date line, whole lines, about 100 a second); an existing file is left alone; with no joystick it says so
# and exits 2 before the file is made. The recorder's runs use the same recorder on a virtual
# joystick (RECORDER FILE stands for somnilumina-check --record FILE).
#
# usage: check_program_test.sh PATH_TO_SOMNILUMINA_CHECK PATH_TO_VIRTUAL_STICK_RECORDER
set -u

program=${1:?usage: check_program_test.sh PATH_TO_SOMNILUMINA_CHECK PATH_TO_VIRTUAL_STICK_RECORDER}
recorder=${2:?usage: check_program_test.sh PATH_TO_SOMNILUMINA_CHECK PATH_TO_VIRTUAL_STICK_RECORDER}
work=$(mktemp -d "${TMPDIR:-/tmp}/somni-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state SDL_AUDIODRIVER=dummy
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# The check with no input: it ends at once, as on q, with the last live line and exit 0.
for input in /dev/null empty-pipe; do
  if [[ $input == /dev/null ]]; then
    timeout 20 "$program" < /dev/null > "$work/out" 2> "$work/err"
  else
    : | timeout 20 "$program" > "$work/out" 2> "$work/err"
  fi
  code=$?
  [[ $code -eq 0 ]] || fail "input $input: exit code $code, not 0 (124: it ran on)"
  last=$(tail -n 1 "$work/out" | tr '\r' '\n' | grep -v '^$' | tail -n 1)
  [[ $last == *"LEDs dark"*"tone off"* ]] || fail "input $input: last line '$last'"
  grep -q '^Keys: l flash the LEDs' "$work/out" || fail "input $input: no device report"
done

# The LEDs and the tone asked for where they cannot be: the live line says so, and the report's
# lines say again what to do. Here the sound goes to SDL's dummy driver; the LEDs' port is
# checked only where the machine has none.
# The keys come through a FIFO held open until the live line shows both asked for, so that a
# check slow to start on a loaded machine does not meet the end of its input first.
mkfifo "$work/keys"
timeout 20 "$program" < "$work/keys" > "$work/out" 2> "$work/err" &
pid=$!
exec 8> "$work/keys"
printf 'lt' >&8
for _ in $(seq 150); do
  tr '\r' '\n' < "$work/out" | grep -qE '^sensor .*LEDs flashing.*tone on' && break
  sleep 0.1
done
exec 8>&-
wait "$pid"
live=$(tr '\r' '\n' < "$work/out" | grep -E '^sensor .*LEDs flashing' | tail -n 1)
[[ $live == *"tone on (no sound card)"* ]] || fail "no sound card: live line '$live'"
grep -q "SDL's dummy driver plays the tone nowhere" "$work/out" || fail "no advice for the tone"
if grep -q '^Parallel port: .*no such device' "$work/out"; then
  [[ $live == *"LEDs flashing (no port)"* ]] || fail "no port: live line '$live'"
  [[ $(grep -c '^Parallel port:' "$work/out") -eq 2 ]] || fail "the port's report line is not said again"
fi

# The recorder, ended by each signal after about 1.5 s.
for signal in INT TERM HUP; do
  file=$work/night-$signal.txt
  start_ms=$(($(date +%s%N) / 1000000))
  # A background job of a script ignores SIGINT unless told otherwise: the recorder takes it.
  "$recorder" "$file" < /dev/null > "$work/out" 2> "$work/err" &
  pid=$!
  sleep 1.5
  kill -s "$signal" "$pid"
  wait "$pid"
  code=$?
  elapsed_ms=$(($(date +%s%N) / 1000000 - start_ms))
  [[ $code -eq 0 ]] || fail "SIG$signal: exit code $code, not 0; stderr: $(cat "$work/err")"
  [[ -s $work/err ]] && fail "SIG$signal: stderr: $(cat "$work/err")"
  [[ -f $file ]] || { fail "SIG$signal: no recording"; continue; }
  head -n 1 "$file" | grep -qE '^# start [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\.[0-9]{2}$' ||
    fail "SIG$signal: first line '$(head -n 1 "$file")'"
  [[ $(tail -c 1 "$file" | od -An -tx1 | tr -d ' ') == 0a ]] || fail "SIG$signal: last line cut"
  sed -n 2p "$file" | grep -qE '^# date [0-9]{4}-[0-9]{2}-[0-9]{2}$' ||
    fail "SIG$signal: second line '$(sed -n 2p "$file")', not the date"
  bad=$(tail -n +3 "$file" | grep -cvE '^-?[0-9]+$')
  [[ $bad -eq 0 ]] || fail "SIG$signal: $bad lines that are no count"
  samples=$(($(wc -l < "$file") - 2))
  # 100 a second: never more than the time allows, and most of them on a machine that keeps up.
  ((samples <= elapsed_ms / 10 + 2)) || fail "SIG$signal: $samples samples in ${elapsed_ms} ms"
  ((samples >= 50)) || fail "SIG$signal: only $samples samples in ${elapsed_ms} ms"
  grep -q '^Recording the sensor count to' "$work/out" || fail "SIG$signal: no start message"
done

# A file written once a second: a second and a half in, the first second is on disk.
file=$work/night-live.txt
"$recorder" "$file" < /dev/null > /dev/null 2>&1 &
pid=$!
sleep 1.6
lines=$(wc -l < "$file")
kill -TERM "$pid"
wait "$pid"
((lines >= 52)) || fail "after 1.6 s only $lines lines had reached the file"

# An existing file is never replaced.
echo yesterday > "$work/old.txt"
"$recorder" "$work/old.txt" < /dev/null > /dev/null 2> "$work/err"
code=$?
[[ $code -eq 2 ]] || fail "existing file: exit code $code, not 2"
[[ $(cat "$work/old.txt") == yesterday ]] || fail "existing file: it was changed"
grep -q 'the file was not changed' "$work/err" || fail "existing file: stderr '$(cat "$work/err")'"

# No joystick: a message, exit 2, and no file. (Skipped where a real joystick is plugged in.)
"$program" --record "$work/none.txt" < /dev/null > /dev/null 2> "$work/err" &
pid=$!
for _ in $(seq 50); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2> /dev/null; then
  kill -TERM "$pid"
  wait "$pid"
  echo "SKIP: a joystick is plugged in: the recorder without one is not tried"
else
  wait "$pid"
  code=$?
  [[ $code -eq 2 ]] || fail "no joystick: exit code $code, not 2"
  [[ -e $work/none.txt ]] && fail "no joystick: the file was made"
  grep -q "no joystick: nothing to record; '$work/none.txt' was not created" "$work/err" ||
    fail "no joystick: stderr '$(cat "$work/err")'"
fi

# Bad usage.
"$program" --record > /dev/null 2> "$work/err"
[[ $? -eq 2 ]] || fail "--record without FILE: not exit 2"
"$program" --bogus > /dev/null 2> "$work/err"
[[ $? -eq 2 ]] || fail "unknown option: not exit 2"

[[ $status -eq 0 ]] && echo "PASS"
exit $status
