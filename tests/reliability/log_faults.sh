#!/usr/bin/env bash
# The sim's disk faults, one kind at a time, in a busy night of 10 minutes: a full disk
# (append), a refused create (the F4 at 200 s fails), a bad sector (read) from 150 s to 300 s, and the log
# removed at 150 s and made again by F4 at 298 s. Each night's screen is compared with its log
# (reliability_night_check): no record reported written may be missing, no record or part of
# one that failed may be left, every line must be valid.
#
# usage: log_faults.sh SIM NIGHT_CHECK
# Prints "RESULT log_fault_KIND lost=N extra=N bad=N" for each kind.
set -u

sim=${1:?usage: log_faults.sh SIM NIGHT_CHECK}
check=${2:?usage: log_faults.sh SIM NIGHT_CHECK}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=nights.sh
source "$here/nights.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/somni-log-faults.XXXXXX")
trap 'rm -rf "$work"' EXIT

failed=0
for kind in append create read remove; do
  mkdir -p "$work/$kind"
  {
    busy_night 10 0 3
    echo "at 150 fault $kind"
    [[ $kind == create ]] && echo "at 200 key F4"
    if [[ $kind == remove ]]; then echo "at 298 key F4"; else echo "at 300 fault restore"; fi
  } > "$work/$kind/night.script"
  (cd "$work/$kind" && "$sim" --script night.script > transcript) ||
    { echo "FAIL: the night with the $kind fault did not run"; failed=1; continue; }
  grep -c "Could not append Out_File." "$work/$kind/transcript" | sed "s/^/$kind: failed appends reported: /"
  result=$("$check" "$work/$kind/transcript" "$work/$kind/somni.out" "$kind")
  status=$?
  echo "$result"
  last=$(tail -n 1 <<< "$result")
  lost=$(sed -E 's/.* lost=([0-9]+).*/\1/' <<< "$last")
  extra=$(sed -E 's/.* extra=([0-9]+).*/\1/' <<< "$last")
  bad=$(sed -E 's/.* bad=([0-9]+).*/\1/' <<< "$last")
  echo "RESULT log_fault_$kind lost=$lost extra=$extra bad=$bad"
  ((status == 0)) || failed=1
done
((failed == 0)) || { echo "FAIL: a disk fault lost a record or left a broken one"; exit 1; }
echo "PASS: every disk fault kind, no record reported written lost, the log whole"
