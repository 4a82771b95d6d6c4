#!/usr/bin/env bash
# somnilumina --record in a terminal (tmux, 80x25), on a machine without goggles: the night
# runs as without it, and the recording beside it has its "# start" and "# date" lines and a
# line for every sample of the 100 Hz clock from the start to F1, 0 while no goggles are
# there. A file that exists is refused (exit 2) before anything starts and is left as it was;
# one that cannot be made, or written whole (a size limit), is said in the devices log, the
# night goes on, and the exit status is 1.
#
# usage: record_test.sh PATH_TO_SOMNILUMINA
# Exit 77 (skipped) without tmux.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/tmux_pane.sh"
Start_Pane "${1:?usage: record_test.sh PATH_TO_SOMNILUMINA}" monitor-record

export XDG_STATE_HOME=$work/state
started_ms=$(now_ms)
type_line "stty -g > '$state/before'; XDG_STATE_HOME='$work/state' SDL_AUDIODRIVER=dummy '$program' --record '$work/night.txt'; echo \"EXIT=\$?\" > '$state/exit'; stty -g > '$state/after'; stty -a > '$state/modes'"
Through_The_Screens
sleep 2
send F1
wait_until 20 "File Closed" has_line "File Closed"
Check_Ended_In_Order
ended_ms=$(now_ms)

rec=$work/night.txt
[[ -s $rec ]] || fail "no recording"
sed -n 1p "$rec" | grep -Eq '^# start [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{2}$' || fail "line 1: '$(sed -n 1p "$rec")'"
sed -n 2p "$rec" | grep -Eq '^# date [0-9]{4}-[0-9]{2}-[0-9]{2}$' || fail "line 2: '$(sed -n 2p "$rec")'"
samples=$(($(wc -l < "$rec") - 2))
tail -n +3 "$rec" | grep -qvx 0 && fail "a count other than 0 without goggles"
# From the start of the machine to F1: at most the whole run, at least the 2 s of watching.
most=$(((ended_ms - started_ms) / 10 + 2))
((samples >= 200 && samples <= most)) || fail "$samples samples, not from 200 to $most"
[[ $(tail -c 1 "$rec" | od -An -c | tr -d ' ') == '\n' ]] || fail "the recording ends in a cut line"
[[ -s $work/somni.out ]] || fail "no log beside the recording"

# A file that exists: refused before anything starts, left as it was.
echo mine > "$work/taken.txt"
cp "$work/somni.out" "$work/log.before"
(cd "$work" && "$program" --record "$work/taken.txt" < /dev/null > "$work/out" 2> "$work/err")
code=$?
[[ $code -eq 2 ]] || fail "--record on an existing file: exit $code, not 2"
grep -q "cannot create '.*taken.txt': File exists" "$work/err" || fail "existing file: '$(cat "$work/err")'"
[[ $(cat "$work/taken.txt") == mine ]] || fail "the existing file was changed"
cmp -s "$work/somni.out" "$work/log.before" || fail "the refused run touched the log"
[[ -s $work/out ]] && fail "the refused run wrote a screen: '$(head -c 200 "$work/out")'"

# A file that cannot be made: the night goes on (the input ends it), said in the devices log.
(cd "$work" && printf '  ' | SDL_AUDIODRIVER=dummy "$program" --record "$work/no/such/folder/night.txt" > "$work/out" 2> "$work/err")
code=$?
[[ $code -eq 1 ]] || fail "--record in a missing folder: exit $code, not 1"
grep -q "the recording .* is not whole" "$work/err" || fail "missing folder: stderr '$(cat "$work/err")'"
grep -q "cannot create '.*night.txt'.*the night goes on" "$work/state/somnilumina/devices.log" ||
  fail "the devices log does not say it: '$(cat "$work/state/somnilumina/devices.log" 2> /dev/null)'"
grep -q 'F1 = Exit' "$work/out" || fail "the night did not go on without its recording"

# A size limit the recording reaches (1 KB: about five seconds of zeros; the log stays under it):
# said once in the devices log, whole lines kept, the night to its end (the input's), exit 1.
mkdir -p "$work/limit"
(
  cd "$work/limit" || exit 1
  ulimit -f 1
  # The input stays open until the devices log says the recording failed (then a second more
  # of the night), so that a monitor slow to start on a loaded machine still reaches the limit.
  (printf '  '
   for _ in $(seq 300); do
     grep -qs "writing 'rec.txt' failed" state/somnilumina/devices.log && break
     sleep 0.1
   done
   sleep 1) | XDG_STATE_HOME="$work/limit/state" SDL_AUDIODRIVER=dummy \
    "$program" --record rec.txt > out 2> err
  echo $? > code
)
[[ $(cat "$work/limit/code") -eq 1 ]] || fail "a recording over the size limit: exit $(cat "$work/limit/code"), not 1"
[[ $(grep -c "writing 'rec.txt' failed (File too large): the recording stops at its last whole line; the night goes on" \
  "$work/limit/state/somnilumina/devices.log") -eq 1 ]] ||
  fail "the devices log does not say it once: '$(cat "$work/limit/state/somnilumina/devices.log")'"
grep -q "the recording rec.txt is not whole" "$work/limit/err" || fail "size limit: stderr '$(cat "$work/limit/err")'"
[[ $(tail -c 1 "$work/limit/rec.txt" | od -An -c | tr -d ' ') == '\n' ]] || fail "the cut recording ends in a cut line"
tail -n +3 "$work/limit/rec.txt" | grep -qvx 0 && fail "the cut recording holds a line that is no count"
grep -q 'F1 = Exit' "$work/limit/out" || fail "the night did not go on"

echo "PASS: somnilumina --record"
exit 0
