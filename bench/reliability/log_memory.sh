#!/usr/bin/env bash
# The morning-after tools on big logs: the peak resident memory of somnilumina-logcheck and
# somnilumina-report (its last night drawn, every night read) on a 500 MB valid log (the
# whole-night scenario's log, a night of 8 hours, appended night after night), on a 50 MB
# log of empty lines, and the report on one night of 100 MB of level records (no close record:
# the report holds a night while its records take at most 36 MB, level records 8 bytes each),
# and on nights of as many bytes of button records and of event records (too many to hold: read
# again from the log each time they are walked), the night of events also as an overview, and
# on a night of as many bytes of settings changes (its summary lists every one: held in a
# temporary file past 1 MB until the picture is named). One line: RESULT log_memory valid_mb=..
# empty_mb=.. logcheck_valid_kb=.. logcheck_empty_kb=.. report_valid_kb=.. report_empty_kb=..
# one_night_mb=.. report_one_night_kb=.. report_buttons_kb=.. report_events_kb=..
# report_events_overview_kb=.. report_settings_kb=..
#   bench/reliability/log_memory.sh BUILD_DIR [VALID_MB [EMPTY_MB [ONE_NIGHT_MB]]]
set -u
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$top/build/default}" && pwd)
valid_mb=${2:-500}
empty_mb=${3:-50}
night_mb=${4:-100}
apps=$build/apps
peak_rss=$build/bench/reliability/reliability_peak_rss
work=$(mktemp -d "${TMPDIR:-/tmp}/somni-log-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT

(cd "$work" && "$apps/somnilumina-sim" --script "$top/tests/scenarios/scripts/whole_night.script" > /dev/null) || {
  echo "FAIL log_memory: the whole-night scenario did not run"; exit 1; }
# The night's log appended until the file holds the size asked for: every night whole.
for _ in $(seq 64); do cat "$work/somni.out"; done > "$work/chunk.out"
: > "$work/valid.out"
while (( $(stat -c %s "$work/valid.out") < valid_mb * 1000000 )); do
  cat "$work/chunk.out" >> "$work/valid.out"
done
# Empty lines, each a CR LF alone.
yes '' | head -n $((empty_mb * 500000)) | sed 's/$/\r/' > "$work/empty.out"
# One night: a press, then level records (24 bytes each) to the size asked for.
{ printf '# 3 22: 0: 0 Button Pressed\r\n'; yes ' 57 12     34 23:55:10' | head -n $((night_mb * 1000000 / 24)) | sed 's/$/\r/'; } > "$work/night.out"

# The same size of button records (30 bytes each, a press a second alternating watch and
# LEDs by hand), and of event records (a detection, its LEDs ON and LEDs OFF, 43 bytes each).
awk -v n=$((night_mb * 1000000 / 30)) 'BEGIN { for (i = 0; i < n; i++) { t = 79200 + int(i / 50);
  printf "# %d %2d:%2d:%2d Button Pressed\r\n", (i % 2 ? 0 : 3), int(t / 3600) % 24, int(t / 60) % 60, t % 60 } }' > "$work/buttons.out"
awk -v n=$((night_mb * 1000000 / 129)) 'BEGIN { print "# 3 22: 0: 0 Button Pressed\r";
  for (i = 0; i < n; i++) { t = 79200 + int(i / 20); c = sprintf("%2d:%2d:%2d", int(t / 3600) % 24, int(t / 60) % 60, t % 60);
  printf "#   %s REM Detected, Event Queued\r\n#   %s Queued REM Detection Processed, LEDs ON\r\n#   %s LEDs OFF\r\n", c, c, c } }' > "$work/events.out"

# The same size of settings changes: a limits record and its seven lines (some 290 bytes),
# twenty a second, the threshold stepping.
awk -v n=$((night_mb * 1000000 / 290)) 'BEGIN { print "# 3 22: 0: 0 Button Pressed\r";
  for (i = 0; i < n; i++) { t = 79200 + int(i / 20); c = sprintf("%2d:%2d:%2d", int(t / 3600) % 24, int(t / 60) % 60, t % 60);
  printf "#   %s New Limits Are:\r\n#   REM threshold = %2d\r\n#   Flash Duration = 180\r\n", c, 3 + i % 5;
  printf "#   Time between REM detection & LED activations =  30\r\n#   Minimum time between REM detections = 300\r\n";
  printf "#   Number of REM detections before turning on alarm =  3\r\n#   Alarm Frequency =  400\r\n#   Flash Delay =  200\r\n" } }' > "$work/settings.out"

peak() {  # peak COMMAND...: the peak resident memory in kB
  (cd "$work" && "$peak_rss" "$@" 2>&1 > /dev/null) | sed -nE 's/^peak_rss_kb=([0-9]+)$/\1/p'
}
lv=$(peak "$apps/somnilumina-logcheck" valid.out)
le=$(peak "$apps/somnilumina-logcheck" empty.out)
rv=$(peak "$apps/somnilumina-report" valid.out --night last -o valid.png)
re=$(peak "$apps/somnilumina-report" empty.out -o empty.png)
rn=$(peak "$apps/somnilumina-report" night.out -o night.png)
rb=$(peak "$apps/somnilumina-report" buttons.out -o buttons.png)
rx=$(peak "$apps/somnilumina-report" events.out -o events.png)
ro=$(peak "$apps/somnilumina-report" events.out --overview -o overview.png)
rs=$(peak "$apps/somnilumina-report" settings.out -o settings.png)
echo "RESULT log_memory valid_mb=$(( $(stat -c %s "$work/valid.out") / 1000000 )) empty_mb=$(( $(stat -c %s "$work/empty.out") / 1000000 )) logcheck_valid_kb=$lv logcheck_empty_kb=$le report_valid_kb=$rv report_empty_kb=$re one_night_mb=$(( $(stat -c %s "$work/night.out") / 1000000 )) report_one_night_kb=$rn report_buttons_kb=$rb report_events_kb=$rx report_events_overview_kb=$ro report_settings_kb=$rs"
