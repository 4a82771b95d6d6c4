#!/usr/bin/env bash
# Orderly ends in a real terminal (tmux, 80x25): the monitor on the host (somnilumina) or on the
# simulated PC at the terminal (somnilumina-sim with no script: the sleeper model, real time)
# is ended by SIGINT, SIGTERM, SIGHUP, SIGQUIT and F1, each twice, at a moment from 0 to 1.5 s
# into the monitor (seeded). Each end must give exit code 0, the terminal as it was before, and
# a log that ends with the close record and is valid by somnilumina-logcheck.
#
# usage: orderly_ends.sh PROGRAM LOGCHECK [SEED]   (SEED also from SOMNI_KILL_SEED)
# Prints "RESULT orderly_ends_NAME tries=N passed=N" (NAME: host or sim). Exit 77 without tmux.
# shellcheck disable=SC2317
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../terminal/tmux_pane.sh
source "$here/../terminal/tmux_pane.sh"
# shellcheck source=../terminal/monitor_screens.sh
source "$here/../terminal/monitor_screens.sh"

logcheck=${2:?usage: orderly_ends.sh PROGRAM LOGCHECK [SEED]}
seed=${3:-${SOMNI_KILL_SEED:-$(($(date +%s) % 100000))}}
name=host
[[ $(basename "$1") == somnilumina-sim ]] && name=sim
Start_Pane "${1:?usage: orderly_ends.sh PROGRAM LOGCHECK [SEED]}" "orderly-$name"
echo "orderly ends ($name, tmux): seed $seed (SOMNI_KILL_SEED=$seed to repeat)"
RANDOM=$seed

# The monitor's first line: out of window on the host (no goggles), a status line in the sim.
status_line='^ +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+: ?[0-9]+: ?[0-9]+\. ?[0-9]+$'
monitor_running() {
  if [[ $name == host ]]; then has_line "$out_of_window"; else has_match "$status_line"; fi
}
the_pid() { pgrep -t "${pane_tty#/dev/}" -x "$(basename "$program")" | head -n 1; }
close_re="^# ?-?[0-9]+ $Time_Re File Closed\$"

# One end, checked in a subshell: a failure there is reported and counted, and the run goes on.
try_end() {
  local how=$1
  Run_Program
  Pass_Screens
  wait_until 10 "the monitor" monitor_running
  local pid
  pid=$(the_pid)
  [[ -n $pid ]] || fail "no program process"
  sleep "$((RANDOM % 2)).$(printf %03d $((RANDOM % 500)))"
  if [[ $how == F1 ]]; then send F1; else kill "-$how" "$pid"; fi
  Check_Ended_In_Order
  Read_Log
  ((${#log[@]} > 0)) || fail "somni.out is empty: no close record"
  [[ ${log[-1]} =~ $close_re ]] || fail "the last line of somni.out is not the close record: '${log[-1]}'"
  local report
  report=$("$logcheck" "$work/somni.out" 2>&1) || fail "somni.out is not valid: $report"
}

tries=0 passed=0
for how in INT TERM HUP QUIT F1 INT TERM HUP QUIT F1; do
  rm -f "$work/somni.out" "$state"/*
  tries=$((tries + 1))
  if (try_end "$how"); then
    passed=$((passed + 1))
    echo "end $tries by ${how/#[A-Z][A-Z]*[A-Z]/SIG$how}: exit 0, terminal restored, close record"
  else
    echo "end $tries by $how: FAILED"
    pid=$(the_pid)
    [[ -n $pid ]] && kill -KILL "$pid"
    wait_until 10 "the shell" test -s "$state/exit"
    type_line "stty sane"
  fi
done
echo "RESULT orderly_ends_$name tries=$tries passed=$passed seed=$seed"
((passed == tries)) || { echo "FAIL: $((tries - passed)) of $tries ends were not in order"; exit 1; }
echo "PASS: $tries orderly ends"
