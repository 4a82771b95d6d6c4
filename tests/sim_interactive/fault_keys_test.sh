#!/usr/bin/env bash
# The interactive sim's fault keys in a real terminal (tmux, widened to 132x25 so that the bar's
# help has room for them): the help names F5, F6 and F7; F5 unplugs the goggles (the screen
# shows "Goggles not connected", the bar "goggles OUT") and plugs them in again (the readings
# come back), F6 loses the sound card and brings it back, F7 has the port taken and freed, each
# a line of the devices file; F1 ends the night in order. Every wait has a time limit. Exit 77
# (skipped) without tmux.
#
# usage: fault_keys_test.sh PATH_TO_SOMNILUMINA_SIM
set -u

# shellcheck source=tests/terminal/tmux_pane.sh
source "$(dirname "${BASH_SOURCE[0]}")/../terminal/tmux_pane.sh"
Start_Pane "${1:?usage: fault_keys_test.sh PATH_TO_SOMNILUMINA_SIM}" fault-keys
"${tmux_cmd[@]}" resize-window -t somni -x 132 -y 25 || fail "tmux could not widen the window"

bar() { screen | sed -n 25p; }
bar_matches() { bar | grep -qE -- "$1"; }
bar_lacks() { ! bar | grep -qE -- "$1"; }
running() { [[ $(pane '#{pane_current_command}') == somnilumina-sim ]]; }
not_running() { ! running; }
device_line() { grep -qE -- "$1" "$work/dev.txt" 2> /dev/null; }
# The monitor's latest line: the last one above its own line and the bar that is not empty.
latest_matches() { screen | sed -n 1,23p | grep -v '^$' | tail -n 1 | grep -qE -- "$1"; }

type_line "'$program' --speed 10 --devices dev.txt"
wait_until 20 "the help of the fault keys on the bar" bar_matches 'F12 = goggle button, F5 goggles, F6 sound, F7 port'
send x
wait_until 10 "the help screen" has_line '<Press Any Key to Start Somnilumina>'
send x
wait_until 10 "a sensor value on the bar" bar_matches '  sensor 1[01][0-9]  '

send F5
wait_until 10 "the goggles out on the bar" bar_matches '  goggles OUT'
wait_until 10 "the screen of unplugged goggles" latest_matches 'Goggles not connected'
send F5
wait_until 10 "the goggles back on the bar" bar_lacks 'goggles OUT'
wait_until 10 "the readings back" latest_matches '^ +1[01][0-9] +[0-9]+ +[0-9]+ '

send F6
wait_until 10 "the sound lost on the bar" bar_matches '  sound LOST'
send F7
wait_until 10 "the port taken on the bar" bar_matches '  port TAKEN'
send F6
send F7
wait_until 10 "every device back" bar_lacks 'LOST|TAKEN|OUT'

send F1
wait_until 20 "the program to end" not_running
# The devices file is written out at the end.
for line in 'goggles unplug' 'goggles plug' 'sound lost' 'port taken' 'sound back' 'port free'; do
  device_line "^[0-9]+\\.[0-9]{3} $line\$" || fail "no '$line' line in dev.txt"
done
device_line ' led [01] not seen$' || fail "no unseen LED write in dev.txt"
has_line 'File Closed' || fail "no 'File Closed' line"
type_line 'echo "EXIT=$?"'
wait_until 10 "the exit code" has_match '^EXIT=[0-9]+$'
has_line 'EXIT=0' || fail "the exit code is not 0"
echo "PASS: the fault keys on the bar, the screen and the devices file"
