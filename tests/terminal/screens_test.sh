#!/usr/bin/env bash
# somnilumina in a real terminal (tmux, 80x25, an interactive bash in a fresh directory):
# the intro screen, Ctrl-Z and fg, F1 taken whole as one key, the help screen, a key, the log
# check, F1 to end the monitor; then the exit code 0 and the terminal back in canonical mode with
# echo. Every wait has a time limit. Exit 77 (skipped) without tmux.
#
# usage: screens_test.sh PATH_TO_SOMNILUMINA
set -u

program=${1:?usage: screens_test.sh PATH_TO_SOMNILUMINA}
if ! command -v tmux > /dev/null 2>&1; then
  echo "SKIP: tmux is not installed"
  exit 77
fi
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
[[ -x $program ]] || { echo "FAIL: no program at $program"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/somni-terminal.XXXXXX")
tmux_cmd=(tmux -L "somni-terminal-$$" -f /dev/null)
cleanup() {
  "${tmux_cmd[@]}" kill-server > /dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

screen() { "${tmux_cmd[@]}" capture-pane -p -t somni 2> /dev/null; }
pane() { "${tmux_cmd[@]}" display-message -p -t somni "$1" 2> /dev/null; }

fail() {
  echo "FAIL: $*"
  echo "---- screen ----"
  screen
  echo "----------------"
  exit 1
}

# wait_until SECONDS DESCRIPTION COMMAND...: runs COMMAND every 0.1 s until it succeeds.
wait_until() {
  local limit=$1 what=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < deadline)) || fail "timed out after ${limit}s waiting for $what"
    sleep 0.1
  done
}

has_line() { screen | grep -qxF -- "$1"; }
has_match() { screen | grep -qE -- "$1"; }
first_line_is() { [[ $(screen | head -n 1) == "$1" ]]; }
running() { [[ $(pane '#{pane_current_command}') == somnilumina ]]; }
not_running() { ! running; }
# The pane's terminal modes, read from outside (stty only reads them).
tty_raw() { stty -a -F "$pane_tty" | grep -qw -- -icanon; }
send() { "${tmux_cmd[@]}" send-keys -t somni "$@"; }
type_line() {
  send -l -- "$1"
  send Enter
}

title='                        Somnilumina'
intro_end='<Press Any Key to Continue>'
help_end='<Press Any Key to Start Somnilumina>'
threshold='REM threshold (level to indicate REM detection) =  3'
creating='Out_File does not exist, Creating...'

"${tmux_cmd[@]}" new-session -d -s somni -x 80 -y 25 -c "$work" \
  "env PS1='$ ' HISTFILE=/dev/null bash --norc --noprofile -i" ||
  fail "tmux could not start"
pane_tty=$(pane '#{pane_tty}')
wait_until 10 "the shell prompt" has_line '$'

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
sleep 0.5
has_line "$help_end" || fail "the help screen did not stay: a part of F1 was taken as a key"
has_line "$creating" && fail "the log check came without a second key"

# Any key starts the monitor (a fresh directory: the log is created).
send x
wait_until 10 "the log check" has_line "$creating"
# The monitor runs until F1 (it returned at once before the monitor loop was built).
sleep 0.5
if running; then send F1; fi
wait_until 20 "the program to end" not_running
[[ -f $work/somni.out ]] || fail "no log file somni.out in the start directory"

type_line 'echo "EXIT=$?"'
wait_until 10 "the exit code" has_match '^EXIT=[0-9]+$'
has_line 'EXIT=0' || fail "the exit code is not 0"

# The terminal as the program found it: bash takes over the modes a job leaves behind, so a
# command run now sees them.
type_line 'stty -a | tr -s " ;" "\n\n" | grep -xE -- "-?(icanon|echo)" | sort | tr "\n" " "; echo MODES'
wait_until 10 "the terminal modes" has_match 'MODES$'
has_line 'echo icanon MODES' || fail "the terminal was not restored (icanon and echo)"

echo "PASS: screens, keys, Ctrl-Z, exit code and terminal restore"
exit 0
