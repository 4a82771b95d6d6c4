#!/usr/bin/env bash
# The night as EDF+, read by a real client: MNE-Python's read_raw_edf (Debian's python3-mne)
# checks the channel, its rate and sample count, the samples, and every annotation's onset and
# text against the log (edf_export_check.py). Exit 77 (skipped) without MNE.
#
# usage: edf_export_mne.sh SIM TUNE REPORT DATA_DIR LOG_DIR WORK_DIR
set -u
sim=$1 tune=$2 report=$3 data=$4 logs=$5 work=$6
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Debian's interpreter, where python3-mne is installed (not one a user put first on PATH).
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3 || true)
if [ -z "$python" ] || ! "$python" -c 'import mne' 2>/dev/null; then
  echo "SKIP: MNE-Python is not installed (Debian: apt-get install python3-mne)"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
edf=$data/sleep_edf_sc4001_first5min_psg.edf
wake=$data/wake_eog_counts_100hz.txt
failed=0
check() { "$python" "$here/edf_export_check.py" "$@" || failed=1; }

# A night on the lab's EDF, its sensor exported in microvolts by the same rule.
"$tune" "$edf" --script-for Rem_Threshold=2 >night.script 2>/dev/null &&
  "$sim" --script night.script >/dev/null 2>&1 || { echo "FAIL: the night on the EDF"; exit 1; }
"$report" somni.out --recording "$edf" -o lab.edf >/dev/null 2>&1 || { echo "FAIL: report -o lab.edf"; exit 1; }
check lab.edf somni.out Sensor 100 30100 "$wake" 5 110
# The whole night of the scenarios: every kind of record, across the alarm's presses; with the
# wake recording in counts, and without a recording (the activity level at 1 Hz).
"$report" "$logs/whole_night.out" --recording "$wake" -o counts.edf >/dev/null 2>&1 ||
  { echo "FAIL: report -o counts.edf"; exit 1; }
check counts.edf "$logs/whole_night.out" Sensor 100 night "$wake" 0 0
"$report" "$logs/whole_night.out" -o level.edf >/dev/null 2>&1 || { echo "FAIL: report -o level.edf"; exit 1; }
check level.edf "$logs/whole_night.out" "Activity level" 1 night
# A purge record and its settings.
"$report" "$logs/keys_two_passes.out" -o purge.edf >/dev/null 2>&1 || { echo "FAIL: report -o purge.edf"; exit 1; }
check purge.edf "$logs/keys_two_passes.out" "Activity level" 1 night
exit "$failed"
