#!/usr/bin/env bash
# Kill runs on the host: somnilumina in a real terminal (tmux, 80x25), five runs, each SIGKILLed
# at a seeded random moment among seeded F3 entries (settings typed at the prompts), F4 purges
# and F2 clears. With no goggles the monitor writes only what F3 and F4 ask for, so the log is
# known at each step: the limits records with the values typed (their times aside) after the
# last purge record. The kill lands in an entry after some of its answers, or up to 600 ms
# after F4 or after the last answer, where the record may or may not be written yet. The log left behind
# must end on a whole line (CR LF), be valid by somnilumina-logcheck and be the log before that
# step or after it (or, for F4, the emptied log between the purge's two steps).
#
# usage: kill_host.sh SOMNILUMINA LOGCHECK [SEED]   (SEED also from SOMNI_KILL_SEED)
# Prints "RESULT kills_host runs=N clean=N". Exit 77 (skipped) without tmux.
# The small predicates below are called through wait_until, which shellcheck cannot follow.
# shellcheck disable=SC2317
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../terminal/tmux_pane.sh
source "$here/../terminal/tmux_pane.sh"
# shellcheck source=../terminal/monitor_screens.sh
source "$here/../terminal/monitor_screens.sh"

logcheck=${2:?usage: kill_host.sh SOMNILUMINA LOGCHECK [SEED]}
seed=${3:-${SOMNI_KILL_SEED:-$(($(date +%s) % 100000))}}
runs=${SOMNI_KILL_HOST_RUNS:-5}
Start_Pane "${1:?usage: kill_host.sh SOMNILUMINA LOGCHECK [SEED]}" kill-host
echo "kill runs (host, tmux): seed $seed (SOMNI_KILL_SEED=$seed to repeat), $runs runs"
RANDOM=$seed

# The log with the times of the limits records masked.
masked_log() {
  [[ -f $work/somni.out ]] || { echo "(no file)"; return; }
  sed -E 's/^#   [ 0-9]{2}:[ 0-9]{2}:[ 0-9]{2} New Limits Are:/#   T New Limits Are:/; s/\r$//' "$work/somni.out"
}
log_is() { [[ $(masked_log) == "$1" ]]; }

# Limits_Lines VALUE...: the limits record for the seven values in entry order, time masked.
Limits_Lines() {
  printf '#   T New Limits Are:\n'
  printf '#   REM threshold = %2d\n#   Flash Duration = %3d\n' "$1" "$2"
  printf '#   Time between REM detection & LED activations = %3d\n' "$3"
  printf '#   Minimum time between REM detections = %3d\n' "$4"
  printf '#   Number of REM detections before turning on alarm = %2d\n' "$5"
  printf '#   Alarm Frequency = %4d\n#   Flash Delay = %4d\n' "$6" "$7"
}

clean=0
for ((run = 1; run <= runs; run++)); do
  rm -f "$work/somni.out" "$state"/*
  Start_Monitor
  pid=$(program_pid)
  [[ -n $pid ]] || fail "no program process"
  steps=$((3 + RANDOM % 4))
  kill_step=$((1 + RANDOM % steps))
  expected=""       # the masked log after the steps done
  settings=(3 180 30 300 3)  # the five that a purge record shows
  description=""
  for ((step = 1; step <= steps; step++)); do
    kind=$((RANDOM % 3))
    if ((kind == 0)); then
      threshold=$((1 + RANDOM % 9)) count=$((1 + RANDOM % 9))
      answers=("$threshold" 180 30 300 "$count" 400 200)
      record=$(Limits_Lines "${answers[@]}")
      after=$expected${expected:+$'\n'}$record
      send F3
      if ((step == kill_step)); then
        given=$((RANDOM % 8))
        for ((i = 0; i < given; i++)); do answer "${prompts[i]}" "${answers[i]}"; done
        description="F3 with $given of 7 answers"
        break
      fi
      Answer_All "${answers[@]}"
      wait_until 10 "the limits record of step $step" log_is "$after"
      expected=$after
      settings=("${answers[@]:0:5}")
    elif ((kind == 1)); then
      after="# File Purged, Limits Are: ${settings[*]}"
      send F4
      if ((step == kill_step)); then description="F4"; break; fi
      wait_until 10 "the purge record of step $step" log_is "$after"
      expected=$after
    else
      send F2
      if ((step == kill_step)); then description="F2"; after=$expected; break; fi
    fi
  done
  # A moment from 0 to 599 ms later: a pass of the loop takes 400 ms here (the LEDs flash in
  # the manual mode), so a key sent may or may not have been read by then.
  delay=$((RANDOM % 600))
  sleep "0.$(printf %03d $delay)"
  description+=", killed $delay ms later"
  kill -KILL "$pid"
  wait_until 10 "the shell after the kill" test -s "$state/exit"
  [[ $(cat "$state/exit") == EXIT=137 ]] || fail "run $run: the exit status is $(cat "$state/exit"), not that of a SIGKILL"
  type_line "stty sane"

  what=""
  file=$work/somni.out
  [[ -f $file ]] || what+=" no log file;"
  if [[ -s $file ]]; then
    [[ $(tail -c 2 "$file" | od -An -tx1 | tr -d ' \n') == 0d0a ]] || what+=" does not end on a whole line;"
  fi
  report=$("$logcheck" "$file" 2>&1) || what+=" not valid: $report;"
  got=$(masked_log)
  if [[ $got == "$expected" ]]; then outcome="the log before that step"
  elif [[ $got == "$after" ]]; then outcome="the log after that step"
  elif [[ $description == F4 && -f $file && ! -s $file ]]; then outcome="emptied by the purge, its record not yet written"
  else what+=" the log is neither that before nor that after the step;"
  fi
  echo "kill $run: in step $kill_step of $steps ($description): ${what:-$outcome}"
  if [[ -z $what ]]; then clean=$((clean + 1)); else echo "---- somni.out"; sed -n l "$file"; fi
done
echo "RESULT kills_host runs=$runs clean=$clean seed=$seed"
((clean == runs)) || { echo "FAIL: $((runs - clean)) of $runs kill runs left a log that is not whole (seed $seed)"; exit 1; }
echo "PASS: $runs kills in a terminal, every log whole, valid and as the monitor had written it"
