#!/usr/bin/env bash
# somnilumina in a real terminal (tmux, 80x25, an interactive bash in a fresh directory):
# the intro screen, Ctrl-Z and fg, F1 taken whole as one key, the help screen, a key, the log
# check, F1 to end the monitor; then the exit code 0 and the terminal back in canonical mode with
# echo. Every wait has a time limit. Exit 77 (skipped) without tmux.
#
# usage: screens_test.sh PATH_TO_SOMNILUMINA
set -u

# shellcheck source=tests/terminal/tmux_pane.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_pane.sh"
Start_Pane "${1:?usage: screens_test.sh PATH_TO_SOMNILUMINA}" terminal

first_line_is() { [[ $(screen | head -n 1) == "$1" ]]; }
running() { [[ $(pane '#{pane_current_command}') == somnilumina ]]; }
not_running() { ! running; }
# The pane's terminal modes, read from outside (stty only reads them).
tty_raw() { stty -a -F "$pane_tty" | grep -qw -- -icanon; }

title='                        Somnilumina'
intro_end='<Press Any Key to Continue>'
help_end='<Press Any Key to Start Somnilumina>'
threshold='REM threshold (level to indicate REM detection) =  3'
creating='Out_File does not exist, Creating...'

# The intro screen, in raw mode.
type_line "'$program'"
wait_until 20 "the intro screen" has_line "$intro_end"
first_line_is "$title" || fail "the first line is not the title"
wait_until 5 "raw mode" tty_raw

# Ctrl-Z stops the program and gives the terminal back; fg enters raw mode again.
send C-z
wait_until 10 "the job to stop" has_match '^\[1\]\+ +Stopped'
type_line fg
wait_until 10 "raw mode after fg" tty_raw
running || fail "the program is not in the foreground after fg"

# F1 at the intro screen is one key: it shows the help screen, and nothing of it is left over
# to pass the help screen too.
send F1
wait_until 10 "the help screen" has_line "$help_end"
has_line "$threshold" || fail "no line '$threshold'"
# A left-over part would be read within milliseconds: a fifth of a second tells.
sleep 0.2
has_line "$help_end" || fail "the help screen did not stay: a part of F1 was taken as a key"
has_line "$creating" && fail "the log check came without a second key"

# Any key starts the monitor (a fresh directory: the log is created).
send x
wait_until 10 "the log check" has_line "$creating"
# The monitor runs until F1.
wait_until 10 "the monitor's first line" has_match 'Goggles not connected|^ *[0-9]+ +[0-9]+ '
send F1
wait_until 20 "the program to end" not_running
[[ -f $work/somni.out ]] || fail "no log file somni.out in the start directory"

type_line 'echo "EXIT=$?"'
wait_until 10 "the exit code" has_match '^EXIT=[0-9]+$'
has_line 'EXIT=0' || fail "the exit code is not 0"

# The terminal as the program found it: bash takes over the modes a job leaves behind, so a
# command run now sees them.
type_line 'stty -a | tr -s " ;" "\n\n" | grep -xE -- "-?(icanon|echo)" | sort | tr "\n" " "; echo MODES'
wait_until 10 "the terminal modes" has_match '^(-?[a-z]+ )*MODES$'
has_line 'echo icanon MODES' || fail "the terminal was not restored (icanon and echo)"

echo "PASS: screens, keys, Ctrl-Z, exit code and terminal restore"
exit 0
