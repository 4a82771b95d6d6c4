#!/usr/bin/env bash
# somnilumina-sim without a script in a real terminal (tmux, 80x25, an interactive bash in a
# fresh directory), at 60 times real time with the default 10 minute sleep cycle: the status
# bar on the last row from the intro screen on, the two screens, F12 as the goggle button
# (manual mode to watch mode), the sleeper's first REM stretch detected and the LEDs on the bar,
# F1; then the exit code 0, the bar gone, the whole screen scrolling again, the terminal back in
# canonical mode with echo, and the log and the devices file written. Every wait has a time
# limit. Exit 77 (skipped) without tmux.
#
# usage: interactive_terminal_test.sh PATH_TO_SOMNILUMINA_SIM
set -u

# shellcheck source=tests/terminal/tmux_pane.sh
source "$(dirname "${BASH_SOURCE[0]}")/../terminal/tmux_pane.sh"
Start_Pane "${1:?usage: interactive_terminal_test.sh PATH_TO_SOMNILUMINA_SIM}" interactive

row() { screen | sed -n "${1}p"; }

# The log: at 60 times real time a line scrolls off the screen at once in watch mode.
logged() { grep -qE -- "$1" "$work/somni.out" 2> /dev/null; }
bar_matches() { row 25 | grep -qE -- "$1"; }
# The monitor's line over the bar: what it is doing, as its records tell.
line_matches() { row 24 | grep -qE -- "$1"; }
running() { [[ $(pane '#{pane_current_command}') == somnilumina-sim ]]; }
not_running() { ! running; }
tty_raw() { stty -a -F "$pane_tty" | grep -qw -- -icanon; }

intro_end='<Press Any Key to Continue>'
help_end='<Press Any Key to Start Somnilumina>'
status_line='^ +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+: ?[0-9]+: ?[0-9]+\. ?[0-9]+$'

# The intro screen with the bar below it; no sample yet, virtual time still at 0.
type_line "'$program' --speed 60 --devices dev.txt"
wait_until 20 "the intro screen" has_line "$intro_end"
wait_until 5 "raw mode" tty_raw
wait_until 5 "the status bar" bar_matches '^SIM x60 00:00:00  sensor ---  button up    LEDs off  tone off'
[[ $(row 1) == '                        Somnilumina' ]] || fail "the title is not on the first row"

# F12 at a screen is no key: the intro stays. Any other key goes on.
send F12
sleep 0.5
has_line "$intro_end" || fail "F12 left the intro screen"
send x
wait_until 10 "the help screen" has_line "$help_end"
send x
wait_until 10 "the monitor's status lines" has_match "$status_line"
wait_until 10 "a sensor value on the bar" bar_matches '^SIM x60 [0-9:]+  sensor 1[01][0-9]  '

# F12: the goggle button takes the monitor from manual mode (3) to watch mode.
send F12
wait_until 20 "the button record" logged '^# 3 +[0-9]+: ?[0-9]+: ?[0-9]+ Button Pressed'
wait_until 10 "the LEDs to stop flashing (watch mode)" bar_matches '  LEDs off  '
wait_until 5 "the monitor's line: watching" line_matches '^watching  no detection yet  F12: LEDs on by hand$'

# The first REM stretch comes at 8:53 of virtual time (9 s here); the detection and, 30 s of
# virtual time later, the LEDs, in the log and on the bar.
wait_until 60 "the REM detection" logged ' REM Detected, Event Queued'
detected=$(grep -oE '^#   [ 0-9]{2}:[ 0-9]{2}:[ 0-9]{2} REM Detected' "$work/somni.out" | head -1 | cut -c5-12 | tr ' ' 0)
wait_until 5 "the monitor's line: the detection at $detected" line_matches "^(waiting for the LED delay  detected $detected  cue [0-9:]{8}  F12: LEDs by hand|flashing  detected $detected  F12: answer the cue)\$"
wait_until 20 "the LEDs" logged ' Queued REM Detection Processed, LEDs ON'
wait_until 10 "the LEDs on the bar" bar_matches '  LEDs ON   '
wait_until 5 "the monitor's line: flashing" line_matches "^flashing  detected $detected  F12: answer the cue\$"
has_match "$status_line" || fail "no status line above the bar"
bar_matches '^SIM x60 00:(09|10):[0-9]{2}  sensor [0-9]+  ' || fail "the bar does not show the virtual time"

send F1
wait_until 20 "the program to end" not_running
has_line 'File Closed' || fail "no 'File Closed' line"
[[ -z $(row 25) ]] || fail "the status bar was left on the screen"
[[ $(row 24) != *F12:* ]] || fail "the monitor's line was left on the screen"

type_line 'echo "EXIT=$?"'
wait_until 10 "the exit code" has_match '^EXIT=[0-9]+$'
has_line 'EXIT=0' || fail "the exit code is not 0"

# The whole screen scrolls again: the prompt after 30 lines ends on the last row.
type_line 'seq 1 30; echo END'
wait_until 10 "the lines" has_line 'END'
wait_until 5 "the prompt on the last row" eval '[[ $(row 24) == END && $(row 25) == "\$" ]]'

type_line 'stty -a | tr -s " ;" "\n\n" | grep -xE -- "-?(icanon|echo)" | sort | tr "\n" " "; echo MODES'
wait_until 10 "the terminal modes" has_match 'MODES$'
has_line 'echo icanon MODES' || fail "the terminal was not restored (icanon and echo)"

grep -qE '^[0-9]+\.[0-9]{3} led 1$' "$work/dev.txt" || fail "no LED line in dev.txt"

echo "PASS: status bar, F12 as the goggle button, REM detection, terminal restore"
exit 0
