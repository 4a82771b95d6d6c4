# shellcheck shell=bash
# Shared by the terminal tests (sourced): a private tmux server with one 80x25 pane that runs an
# interactive bash in a fresh directory, and the helpers to type into it, read its screen, wait
# for a text with a time limit and read the log somni.out that the program writes there.
#
# After Start_Pane PROGRAM TEST_NAME:
#   program   the program's absolute path
#   work      the pane's working directory, where somni.out lands
#   state     a second directory for what the shell in the pane hands back (exit code, modes)
#   pane_tty  the pane's terminal device
# Exit 77 (skipped) without tmux.

Start_Pane() {
  program=${1:?}
  local name=${2:?}
  if ! command -v tmux > /dev/null 2>&1; then
    echo "SKIP: tmux is not installed"
    exit 77
  fi
  program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
  [[ -x $program ]] || { echo "FAIL: no program at $program"; exit 1; }

  work=$(mktemp -d "${TMPDIR:-/tmp}/somni-$name.XXXXXX")
  state=$(mktemp -d "${TMPDIR:-/tmp}/somni-$name-state.XXXXXX")
  # Its own server: the tests run in parallel.
  tmux_cmd=(tmux -L "somni-$name-$$" -f /dev/null)
  trap Stop_Pane EXIT

  # The pane's TERM is set here, not taken from the test's environment (CI may have none): the
  # name tmux emulates when the system knows it, else the classic one.
  local term=screen
  if command -v infocmp > /dev/null 2>&1 && infocmp tmux-256color > /dev/null 2>&1; then
    term=tmux-256color
  fi

  "${tmux_cmd[@]}" new-session -d -s somni -x 80 -y 25 -c "$work" \
    "env TERM=$term PS1='$ ' HISTFILE=/dev/null bash --norc --noprofile -i" ||
    fail "tmux could not start"
  pane_tty=$(pane '#{pane_tty}')
  wait_until 10 "the shell prompt" has_line '$'
}

Stop_Pane() {
  "${tmux_cmd[@]}" kill-server > /dev/null 2>&1
  rm -rf "$work" "$state"
}

screen() { "${tmux_cmd[@]}" capture-pane -p -t somni 2> /dev/null; }
pane() { "${tmux_cmd[@]}" display-message -p -t somni "$1" 2> /dev/null; }

fail() {
  echo "FAIL: $*"
  echo "---- screen ----"
  screen
  echo "---- somni.out (sed -n l) ----"
  if [[ -f $work/somni.out ]]; then sed -n l "$work/somni.out"; else echo "(no file)"; fi
  echo "----------------"
  exit 1
}

# Milliseconds of the wall clock (bash's own, no process to start).
now_ms() {
  local t=${EPOCHREALTIME/[.,]/}
  echo $((t / 1000))
}

# wait_until SECONDS DESCRIPTION COMMAND...: runs COMMAND every 20 ms until it succeeds. The
# limit only stops a broken run; the poll is short, since most waits are for the program's
# screen, which comes within milliseconds.
wait_until() {
  local limit=$1 what=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < deadline)) || fail "timed out after ${limit}s waiting for $what"
    sleep 0.02
  done
}

has_line() { screen | grep -qxF -- "$1"; }
has_match() { screen | grep -qE -- "$1"; }
# The last line of the screen that is not empty (capture-pane drops trailing blanks, so a
# prompt "REM threshold? " reads "REM threshold?").
last_line() { screen | grep -v '^$' | tail -n 1; }
last_line_is() { [[ $(last_line) == "$1" ]]; }
# The screen's rows from the top, down to the last one that is not empty.
screen_rows() { screen | awk '{ row[NR] = $0; if ($0 != "") last = NR } END { for (i = 1; i <= last; i++) print row[i] }'; }
send() { "${tmux_cmd[@]}" send-keys -t somni "$@"; }
type_line() {
  send -l -- "$1"
  send Enter
}
# The pane's terminal modes, read from outside (stty only reads them).
tty_canonical() { stty -a -F "$pane_tty" | grep -qw -- icanon; }

# The program's process, found by its terminal.
program_pid() { pgrep -t "${pane_tty#/dev/}" -x somnilumina | head -n 1; }

# Run_Program: types one command line that saves the terminal's modes, runs the program in the
# foreground, and then writes its exit code and the modes it left behind into $state.
Run_Program() {
  type_line "stty -g > '$state/before'; '$program'; echo \"EXIT=\$?\" > '$state/exit'; stty -g > '$state/after'; stty -a > '$state/modes'"
}

program_ended() { [[ -s $state/modes ]]; }

# Through_The_Screens: a key for each start-up screen, then the monitor's first line as it is
# without goggles.
Through_The_Screens() {
  wait_until 20 "the intro screen" has_match 'Somnilumina'
  send Space
  wait_until 10 "the help screen" has_line 'F1 = Exit'
  send q
  wait_until 10 "the monitor's first line" has_line \
    'Reading =   0 Goggles not connected or to far from your eye?'
}

# Check_Ended_In_Order: exit code 0, and the terminal exactly as before the program (canonical
# mode and echo on, every other setting too).
Check_Ended_In_Order() {
  wait_until 30 "the program to end" program_ended
  [[ $(cat "$state/exit") == EXIT=0 ]] || fail "the exit code is not 0: $(cat "$state/exit")"
  local modes
  modes=$(tr -s ' ;' '\n' < "$state/modes" | grep -xE -- '-?(icanon|echo)' | sort | tr '\n' ' ')
  [[ $modes == "echo icanon " ]] || fail "the terminal was not restored: '$modes' (want echo and icanon)"
  cmp -s "$state/before" "$state/after" ||
    fail "the terminal modes differ: before $(cat "$state/before"), after $(cat "$state/after")"
}

# Read_Log: somni.out into the array log, one element per line without its line end. Fails
# unless every line ends with CR LF and no other CR is in the file.
Read_Log() {
  local file=$work/somni.out
  [[ -f $file ]] || fail "no log file somni.out in the start directory"
  log=()
  [[ -s $file ]] || return 0
  [[ $(tail -c 2 "$file" | od -An -tx1 | tr -d ' \n') == 0d0a ]] ||
    fail "somni.out does not end with CR LF"
  local line
  local -a raw
  mapfile -t raw < "$file"
  for line in "${raw[@]}"; do
    [[ $line == *$'\r' ]] || fail "a line of somni.out does not end with CR LF: '$line'"
    line=${line%$'\r'}
    [[ $line != *$'\r'* ]] || fail "a CR inside a line of somni.out: '$line'"
    log+=("$line")
  done
}

# Time fields as the log writes them: padded with spaces, never zeros.
Hour_Re='( [0-9]|1[0-9]|2[0-3])'
Minute_Re='( [0-9]|[1-5][0-9])'
Time_Re="$Hour_Re:$Minute_Re:$Minute_Re"
# shellcheck disable=SC2034  # used by the test scripts
Close_Re="^# 0 $Time_Re File Closed\$"

# Seconds of the day, now (local time, as the program reads its clock).
now_of_day() {
  local h m s
  IFS=: read -r h m s <<< "$(date +%H:%M:%S)"
  echo $((10#$h * 3600 + 10#$m * 60 + 10#$s))
}

# Check_Time_Between TEXT FIRST LAST: the time H:MM:SS (fields padded with spaces) at the
# start of TEXT lies from FIRST to LAST (seconds of the day, taken before and after the
# record was written; across midnight LAST is the smaller).
Check_Time_Between() {
  local text=$1 first=$2 last=$3 h m s
  [[ $text =~ ^\ *([0-9]+):\ *([0-9]+):\ *([0-9]+) ]] || fail "no time in '$text'"
  h=${BASH_REMATCH[1]} m=${BASH_REMATCH[2]} s=${BASH_REMATCH[3]}
  local t=$((10#$h * 3600 + 10#$m * 60 + 10#$s))
  if ((first <= last)); then
    ((t >= first && t <= last)) || fail "the time $h:$m:$s in '$text' is not the time of day when it was written"
  else
    ((t >= first || t <= last)) || fail "the time $h:$m:$s in '$text' is not the time of day when it was written"
  fi
}
