#!/usr/bin/env bash
# Kill runs on the simulated PC: a busy scripted night at 30 times real speed, SIGKILLed at
# seeded random moments, twenty runs side by side. Each log left behind must be a byte-exact
# prefix of the log the uninterrupted night had at that point, end on a whole line (CR LF) and
# be valid by somnilumina-logcheck.
#
# The night presses F4, which empties the log: the log "at that point" is then one of the
# stretches between purges. Each stretch is taken from an uninterrupted run whose end request
# comes at that F4's time (the request is seen ahead of the key), less its close record; the
# last stretch is the whole run's log.
#
# usage: kill_sim.sh SIM LOGCHECK [SEED]   (SEED also from SOMNI_KILL_SEED; else from the clock)
# Prints one line for the reliability table: "RESULT kills_sim runs=N clean=N".
set -u

sim=${1:?usage: kill_sim.sh SIM LOGCHECK [SEED]}
logcheck=${2:?usage: kill_sim.sh SIM LOGCHECK [SEED]}
seed=${3:-${SOMNI_KILL_SEED:-$(( $(date +%s) % 100000 ))}}
runs=${SOMNI_KILL_RUNS:-20}
minutes=5
speed=30
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=nights.sh
source "$here/nights.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/somni-kill-sim.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "kill runs (sim): seed $seed (SOMNI_KILL_SEED=$seed to repeat), $runs runs, --speed $speed"

busy_night $minutes 2 3 > "$work/night.script"
# One run to the end, then one to each F4.
mkdir -p "$work/full"
(cd "$work/full" && "$sim" --script "$work/night.script" > transcript) ||
  { echo "FAIL: the uninterrupted night did not run"; exit 1; }
stretches=("$work/full/somni.out")
k=0
for t in $(busy_night_f4_times $minutes 2); do
  k=$((k + 1))
  mkdir -p "$work/upto$k"
  { cat "$work/night.script"; echo "end $t"; } > "$work/upto$k/night.script"
  (cd "$work/upto$k" && "$sim" --script night.script > transcript) ||
    { echo "FAIL: the night up to F4 at $t s did not run"; exit 1; }
  last=$(tail -n 1 "$work/upto$k/somni.out")
  [[ $last == "#"*" File Closed"$'\r' ]] || { echo "FAIL: the night up to $t s ends in '$last'"; exit 1; }
  head -n -1 "$work/upto$k/somni.out" > "$work/upto$k/stretch"
  stretches+=("$work/upto$k/stretch")
done
"$logcheck" "$work/full/somni.out" > /dev/null || { echo "FAIL: the uninterrupted log is not valid"; exit 1; }
echo "uninterrupted: $(wc -l < "$work/full/somni.out") lines; $k purges"

# The moments, in milliseconds: from 50 ms to nine tenths of the night at this speed, so that
# every kill lands before the night can end by itself (a paced run never runs ahead of time).
RANDOM=$seed
length_ms=$((minutes * 60 * 1000 / speed))
declare -a pids moments
for ((i = 0; i < runs; i++)); do
  moments[i]=$((50 + (RANDOM * 32768 + RANDOM) % (length_ms * 9 / 10 - 50)))
  mkdir -p "$work/run$i"
  (cd "$work/run$i" && exec "$sim" --script "$work/night.script" --speed $speed > transcript) &
  pids[i]=$!
done
for ((i = 0; i < runs; i++)); do
  (sleep "$((moments[i] / 1000)).$(printf %03d $((moments[i] % 1000)))"; kill -KILL "${pids[i]}" 2> /dev/null) &
done

clean=0 killed=0
for ((i = 0; i < runs; i++)); do
  wait "${pids[i]}" 2> /dev/null
  status=$?
  log=$work/run$i/somni.out
  what=""
  if ((status != 137)); then
    what="ended by itself (status $status) before its kill"
  else
    killed=$((killed + 1))
  fi
  size=0
  [[ -f $log ]] && size=$(stat -c %s "$log")
  if ((size > 0)); then
    [[ $(tail -c 2 "$log" | od -An -tx1 | tr -d ' \n') == 0d0a ]] || what+=" does not end on a whole line;"
    prefix=no
    for s in "${stretches[@]}"; do cmp -s -n "$size" "$log" "$s" && { prefix=yes; break; }; done
    [[ $prefix == yes ]] || what+=" is no prefix of the uninterrupted log;"
    report=$("$logcheck" "$log" 2>&1) || what+=" not valid: $report;"
  fi
  printf 'kill %2d at %5d ms: %4d bytes, %3d lines%s\n' "$i" "${moments[i]}" "$size" \
    "$( [[ -f $log ]] && wc -l < "$log" || echo 0)" "${what:+ FAULT:$what}"
  if [[ -z $what ]]; then clean=$((clean + 1)); else cp "$log" "${TMPDIR:-/tmp}/somni-kill-sim-$seed-$i.out" 2> /dev/null; fi
done
wait 2> /dev/null
echo "RESULT kills_sim runs=$killed clean=$clean seed=$seed"
if ((clean != runs)); then
  echo "FAIL: $((runs - clean)) of $runs kill runs left a log that is not a clean prefix (seed $seed)"
  exit 1
fi
echo "PASS: $runs kills, every log a whole-line prefix of the uninterrupted night"
