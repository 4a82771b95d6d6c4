#!/usr/bin/env bash
# The recorder beside the monitor in one terminal (tmux, 80x25): somnilumina-check --record is
# started in the background from the pane's shell, with the terminal as its stdin, then the
# monitor in the foreground. The monitor gets every key (the recorder reads none), the terminal
# modes stay as they were while the recorder runs and after it ends, and SIGTERM at the end of
# the night leaves a complete recording of about 100 lines a second.
#
# usage: beside_monitor_test.sh PATH_TO_SOMNILUMINA PATH_TO_SOMNILUMINA_CHECK
# (or, in place of somnilumina-check, the same recorder on a virtual joystick where no goggles
# are plugged in: tests/check/virtual_stick_recorder)
# Exit 77 (skipped) without tmux.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../terminal/tmux_pane.sh"

check=${2:?usage: beside_monitor_test.sh PATH_TO_SOMNILUMINA PATH_TO_SOMNILUMINA_CHECK}
check=$(cd "$(dirname "$check")" && pwd)/$(basename "$check")
Start_Pane "${1:?}" check-beside-monitor

type_line "stty -g > '$state/shell'; SDL_AUDIODRIVER=dummy '$check' --record '$work/night.txt' > '$state/recorder.out' 2>&1 & echo \$! > '$state/recorder.pid'"
recorder_pid_written() { [[ -s $state/recorder.pid ]]; }
wait_until 10 "the recorder's start" recorder_pid_written
recorder=$(cat "$state/recorder.pid")
started_ms=$(now_ms)
recording() { [[ -s $work/night.txt ]]; }
wait_until 10 "the recording's start line" recording
modes_written() { [[ -s $state/$1 ]]; }
# The modes as the shell's commands see them (at its prompt the line editor has its own).
Modes_Now() {
  rm -f "$state/$1"
  type_line "stty -g > '$state/$1.part' && mv '$state/$1.part' '$state/$1'"
  wait_until 10 "the terminal's modes" modes_written "$1"
  [[ $(cat "$state/$1") == $(cat "$state/shell") ]] || fail "$2: the terminal's modes differ"
}
Modes_Now during "with the recorder running"

Run_Program
Through_The_Screens
sleep 1
send F1
wait_until 20 "File Closed" has_line "File Closed"
Check_Ended_In_Order
kill -0 "$recorder" 2> /dev/null || fail "the recorder ended with the monitor"

kill -TERM "$recorder"
recorder_gone() { ! kill -0 "$recorder" 2> /dev/null; }
wait_until 10 "the recorder's end" recorder_gone
elapsed_ms=$(($(now_ms) - started_ms))
Modes_Now after "after the recorder's end"

file=$work/night.txt
head -n 1 "$file" | grep -qE '^# start [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\.[0-9]{2}$' ||
  fail "the recording's first line is '$(head -n 1 "$file")'"
[[ $(tail -c 1 "$file" | od -An -tx1 | tr -d ' ') == 0a ]] || fail "the recording's last line is cut"
[[ $(tail -n +3 "$file" | grep -cvE '^-?[0-9]+$') -eq 0 ]] || fail "lines in the recording that are no count"
samples=$(($(wc -l < "$file") - 2))
((samples <= elapsed_ms / 10 + 2 && samples >= elapsed_ms / 20)) ||
  fail "$samples samples in ${elapsed_ms} ms: not about 100 a second"
grep -q 'Recording the sensor count to' "$state/recorder.out" ||
  fail "the recorder's start message: $(cat "$state/recorder.out")"
echo "PASS: $samples samples in ${elapsed_ms} ms beside the monitor"
