#!/usr/bin/env bash
# Soak: a busy night of HOURS hours of virtual time (24 by default) in the sim, as fast as it
# runs: the eyes moving and resting every minute, REM detections, LED periods, alarms, goggle
# presses, F2, F3 every 37 minutes, and seeded disk faults: the log removed once in the second
# hour and made again by F4 a few minutes later, and eight stretches of a full disk, a refused
# create or a bad sector, each restored after 1 to 30 minutes. The sim must end with exit 0, every
# line of the log be valid by somnilumina-logcheck, and every record the screen reported
# written since that F4 be in the log (reliability_night_check).
#
# usage: soak.sh SIM NIGHT_CHECK LOGCHECK [HOURS [SEED]]   (SEED also from SOMNI_SOAK_SEED)
# Prints "RESULT soak hours=N records=N lost=N extra=N bad=N seed=N".
# SOMNI_SOAK_KEEP=DIR keeps the night's script and log there (for the memory benchmark).
set -u

sim=${1:?usage: soak.sh SIM NIGHT_CHECK LOGCHECK [HOURS [SEED]]}
check=${2:?usage: soak.sh SIM NIGHT_CHECK LOGCHECK [HOURS [SEED]]}
logcheck=${3:?usage: soak.sh SIM NIGHT_CHECK LOGCHECK [HOURS [SEED]]}
hours=${4:-24}
seed=${5:-${SOMNI_SOAK_SEED:-$(($(date +%s) % 100000))}}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=nights.sh
source "$here/nights.sh"
work=${SOMNI_SOAK_KEEP:-$(mktemp -d "${TMPDIR:-/tmp}/somni-soak.XXXXXX")}
mkdir -p "$work"
[[ -n ${SOMNI_SOAK_KEEP:-} ]] || trap 'rm -rf "$work"' EXIT
rm -f "$work/somni.out"
echo "soak: $hours hours, seed $seed (SOMNI_SOAK_SEED=$seed to repeat)"

RANDOM=$seed
minutes=$((hours * 60))
removed=$((3600 + RANDOM % 3000))          # in the second hour
remade=$((removed + 60 + RANDOM % 540))    # F4 one to ten minutes later
{
  busy_night "$minutes" 0 37
  echo "at $removed fault remove"
  echo "at $remade.5 key F4"
  kinds=(append create read)
  for ((i = 0; i < 8; i++)); do
    # Somewhere after the log is made again, up to an hour before the end.
    span=$((minutes * 60 - 3600 - remade - 1800))
    ((span > 0)) || break
    at=$((remade + 60 + (RANDOM * 32768 + RANDOM) % span))
    echo "at $at fault ${kinds[RANDOM % 3]}"
    echo "at $((at + 60 + RANDOM % 1740)) fault restore"
  done
} > "$work/night.script"
grep " fault " "$work/night.script" | tr '\n' ';' | sed 's/;$/\n/; s/;/; /g; s/^/faults: /'

(cd "$work" && "$sim" --script night.script) > "$work/transcript"
status=$?
((status == 0)) || { echo "FAIL: the sim ended with status $status"; exit 1; }
result=$("$check" "$work/transcript" "$work/somni.out" soak)
check_status=$?
echo "$result"
rm -f "$work/transcript"
report=$("$logcheck" "$work/somni.out" 2>&1)
logcheck_status=$?
last=$(tail -n 1 <<< "$result")
field() { sed -E "s/.* $1=([0-9]+).*/\\1/" <<< "$last"; }
echo "RESULT soak hours=$hours records=$(field logged) lost=$(field lost) extra=$(field extra) bad=$(field bad) seed=$seed"
((logcheck_status == 0)) || { echo "FAIL: the log is not valid: $report"; exit 1; }
((check_status == 0)) || { echo "FAIL: the screen and the log disagree (seed $seed)"; exit 1; }
echo "PASS: $hours hours, no crash, every line valid, no record reported written missing"
