#!/usr/bin/env bash
# somnilumina-sim without a script, with --sensor-file: the time of day starts at the
# recording's "# start" time (as the recorder writes it), not at the local time; the status
# lines show it. A devices file on a full disk (/dev/full) is said at the end, with exit 1.
# With --record, the sim's own recording is the sensor file again, sample for sample, from the
# same start.
# Exit 77 (skipped) without tmux.
#
# usage: recording_start_test.sh PATH_TO_SOMNILUMINA_SIM
set -u

# shellcheck source=tests/terminal/tmux_pane.sh
source "$(dirname "${BASH_SOURCE[0]}")/../terminal/tmux_pane.sh"
Start_Pane "${1:?usage: recording_start_test.sh PATH_TO_SOMNILUMINA_SIM}" recording-start

# A recording that began at 3:21:00.00, half past the hour from the local time either way.
hour=$(( ($(date +%-H) + 5) % 24 ))
{ printf '# start %02d:21:00.00\n# date 2026-12-25\n' "$hour"; yes 110 | head -n 6000; } > "$work/rec.txt"
devices=/dev/full
[[ -w $devices ]] || devices=dev.txt
type_line "'$program' --sensor-file rec.txt --devices $devices"
wait_until 20 "the intro screen" has_line '<Press Any Key to Continue>'
send x
wait_until 10 "the help screen" has_line '<Press Any Key to Start Somnilumina>'
send x
# The status line's time: H:MM:SS.hh with spaces for the leading zeros.
wait_until 10 "a status line at the recording's time" has_match "^ +110 +[0-9]+ +[0-9]+ +$hour:2[12]: ?[0-9]+\\. ?[0-9]+\$"
send F1
wait_until 20 "the program to end" eval '[[ $(pane "#{pane_current_command}") != somnilumina-sim ]]'
type_line 'echo "EXIT=$?"'
wait_until 10 "the exit code" has_match '^EXIT=[0-9]+$'
if [[ $devices == /dev/full ]]; then
  has_line 'EXIT=1' || fail "a devices file on a full disk: exit code not 1"
  has_match '^somnilumina-sim: cannot write the devices file /dev/full: No space left on devic' ||
    fail "a devices file on a full disk: no message"
else
  has_line 'EXIT=0' || fail "the exit code is not 0"
fi
# The same night recorded: every sample from the start, as the sensor file gave it.
{ printf '# start %02d:21:00.00\n' "$hour"; for ((i = 0; i < 3000; i++)); do echo $((100 + i % 97)); done; } > "$work/counts.txt"
type_line "'$program' --sensor-file counts.txt --record again.txt --speed 4"
wait_until 20 "the intro screen" has_line '<Press Any Key to Continue>'
send x
wait_until 10 "the help screen" has_line '<Press Any Key to Start Somnilumina>'
send x
wait_until 10 "the monitor's status lines" has_match "^ +[0-9]+ +[0-9]+ +[0-9]+ +$hour:2[12]: ?[0-9]+\\. ?[0-9]+\$"
sleep 1
send F1
wait_until 20 "the program to end" eval '[[ $(pane "#{pane_current_command}") != somnilumina-sim ]]'
[[ $(sed -n 1p "$work/again.txt") == "$(printf '# start %02d:21:00.00' "$hour")" ]] ||
  fail "the recording's start line: '$(sed -n 1p "$work/again.txt")'"
sed -n 2p "$work/again.txt" | grep -Eq '^# date [0-9]{4}-[0-9]{2}-[0-9]{2}$' || fail "the recording's date line: '$(sed -n 2p "$work/again.txt")'"
recorded=$(($(wc -l < "$work/again.txt") - 2))
((recorded > 100)) || fail "only $recorded samples recorded"
shown=$((recorded < 3000 ? recorded : 3000))
cmp -s <(tail -n +3 "$work/again.txt" | head -n "$shown") <(tail -n +2 "$work/counts.txt" | head -n "$shown") ||
  fail "the recording is not the sensor file, sample for sample"
echo "PASS: the interactive sim starts at the recording's start time"
exit 0
